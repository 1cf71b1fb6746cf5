#include "ui/settingpanel.h"

#include "engine/rule/drawparam.h"
#include "ui/form1.h"

TSettingRec kariSettei{};
bool inputError = false;

TPanelState PanelStateOfControls() {
  const TForm1& f = *Form1;
  TPanelState s;
  s.kaisiRF = f.kaisiRF->Text();
  s.kaisiIF = f.kaisiIF->Text();
  s.rangeF = f.rangeF->Text();
  s.kasanRF = f.kasanRF->Text();
  s.kasanIF = f.kasanIF->Text();
  s.akaF = f.akaF->Text();
  s.midoriF = f.midoriF->Text();
  s.aoF = f.aoF->Text();
  s.sh1RF = f.sh1RF->Text();
  s.sh1GF = f.sh1GF->Text();
  s.sh1BF = f.sh1BF->Text();
  s.rnF = f.rnF->Text();
  s.rcF = f.rcF->Text();
  s.gnF = f.gnF->Text();
  s.gcF = f.gcF->Text();
  s.bnF = f.bnF->Text();
  s.bcF = f.bcF->Text();
  s.comboBox1 = f.ComboBox1->ItemIndex();
  s.kyoukaiM = f.kyoukaiM->ItemIndex();
  s.comboBox2 = f.ComboBox2->ItemIndex();
  s.hantenC = f.hantenC->Checked();
  s.panel18 = f.Panel18->Caption();
  return s;
}

void ShowPanelState(const TPanelState& s) {
  TForm1& f = *Form1;
  f.kaisiRF->SetText(s.kaisiRF);
  f.kaisiIF->SetText(s.kaisiIF);
  f.kasanRF->SetText(s.kasanRF);
  f.kasanIF->SetText(s.kasanIF);
  f.rangeF->SetText(s.rangeF);
  f.akaF->SetText(s.akaF);
  f.midoriF->SetText(s.midoriF);
  f.aoF->SetText(s.aoF);
  f.sh1RF->SetText(s.sh1RF);
  f.sh1GF->SetText(s.sh1GF);
  f.sh1BF->SetText(s.sh1BF);
  f.rnF->SetText(s.rnF);
  f.rcF->SetText(s.rcF);
  f.gnF->SetText(s.gnF);
  f.gcF->SetText(s.gcF);
  f.bnF->SetText(s.bnF);
  f.bcF->SetText(s.bcF);
  f.kyoukaiM->SetItemIndex(s.kyoukaiM);
  f.Panel18->SetCaption(s.panel18);
  f.hantenC->SetChecked(s.hantenC);
  f.ComboBox1->SetItemIndex(s.comboBox1);
  f.ComboBox2->SetItemIndex(s.comboBox2);
}

void ShowSetting(TSettingRec rec) {
  ShowPanelState(ShowSettingState(rec));
  settei.kakudai = rec.kakudai;
}

void ReadSetting() {
  if (ReadSettingState(PanelStateOfControls(), kariSettei))
    settei = kariSettei;
  else
    inputError = true;
}

void ApplySetting() {
  ShowSetting(settei);
  drawParam = DeriveDrawParam(settei);
}
