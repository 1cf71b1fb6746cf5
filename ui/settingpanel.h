// The exchange between the settings controls and the settings records.
#pragma once

#include "engine/view/panel.h"
#include "engine/view/settings.h"

// The staging record of ReadSetting (all zero at start).
extern TSettingRec kariSettei;
// Raised by ReadSetting when a text does not convert; lowered by StartDrawing.
extern bool inputError;

// Writes every settings control and Panel18's caption from `rec` (a copy, so
// `rec` may be settei), and settei.kakudai := rec.kakudai.
void ShowSetting(TSettingRec rec);
// Reads and checks the controls into kariSettei, group by group; settei :=
// kariSettei when all read, else inputError is raised and settei unchanged.
void ReadSetting();
// ShowSetting(settei), then drawParam := DeriveDrawParam(settei). Only while
// no drawing runs.
void ApplySetting();

// The controls' contents as plain values, and back.
TPanelState PanelStateOfControls();
void ShowPanelState(const TPanelState& state);
