// The help engine's stand-in: where it looks for the file and what it hands to
// the viewer. The viewer is always replaced, so no program is started.
#include "platform/helpengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <vector>

namespace {

// Records every URL handed to the viewer.
class HelpEngineTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  bool Touch(const QString& name) {
    QFile f(dir_.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write("help") == 4;
  }

  QTemporaryDir dir_;
  std::vector<QUrl> opened_;
  ScopedHelpUrlOpener opener_{[this](const QUrl& url) {
    opened_.push_back(url);
    return true;
  }};
};

TEST_F(HelpEngineTest, AFileThatIsThereIsHandedToTheViewerAsALocalFile) {
  // Blanks, "#", "%" and "?" in a name must reach the viewer as the same file.
  for (const QString& name : {QStringLiteral("sorp112.hlp"), QStringLiteral("help #1 %20?.hlp"),
                             QStringLiteral("ヘルプ.hlp")}) {
    opened_.clear();
    ASSERT_TRUE(Touch(name));
    EXPECT_TRUE(ShowHelpContents(name, dir_.path())) << name.toStdString();
    ASSERT_EQ(opened_.size(), 1u) << name.toStdString();
    EXPECT_TRUE(opened_[0].isLocalFile());
    EXPECT_EQ(opened_[0].toLocalFile(), QFileInfo(dir_.filePath(name)).absoluteFilePath());
  }
}

TEST_F(HelpEngineTest, NothingIsOpenedWhenTheFileIsNotThere) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.hlp"));
  const struct {
    QString name;
    QString folder;
  } cases[] = {
      {"sorp112.hlp", dir_.path()},                    // missing
      {"folder.hlp", dir_.path()},                     // a folder of that name
      {"sorp112.hlp", dir_.filePath("no-such-folder")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ShowHelpContents(c.name, c.folder)) << c.name.toStdString();
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(HelpEngineTest, TheViewersAnswerDoesNotMatter) {
  ScopedHelpUrlOpener failing([this](const QUrl& url) {
    opened_.push_back(url);
    return false;
  });
  ASSERT_TRUE(Touch("sorp112.hlp"));
  EXPECT_TRUE(ShowHelpContents("sorp112.hlp", dir_.path()));
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(HelpEngineTest, WithoutAFolderTheProgramsOwnFolderIsSearched) {
  // A file beside this test program, under a name no one else uses; the
  // working folder (a different one) holds a decoy of the same name.
  QTemporaryFile beside(QCoreApplication::applicationDirPath() + "/helpengine_test_XXXXXX.hlp");
  ASSERT_TRUE(beside.open());
  const QString name = QFileInfo(beside.fileName()).fileName();
  EXPECT_TRUE(ShowHelpContents(name));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].toLocalFile(), QFileInfo(beside.fileName()).absoluteFilePath());

  opened_.clear();
  ASSERT_TRUE(Touch("decoy.hlp"));
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const bool found = ShowHelpContents("decoy.hlp");
  QDir::setCurrent(cwd);
  EXPECT_FALSE(found);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(HelpEngineTest, TheReplacedOpenerComesBack) {
  int inner = 0;
  {
    ScopedHelpUrlOpener counting([&inner](const QUrl&) { return ++inner > 0; });
    ASSERT_TRUE(Touch("sorp112.hlp"));
    ShowHelpContents("sorp112.hlp", dir_.path());
  }
  ShowHelpContents("sorp112.hlp", dir_.path());
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(opened_.size(), 1u);  // the fixture's opener is back
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
