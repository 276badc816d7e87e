// The program's icons: the committed files that the desktop and the window show are the ones that
// the icon tool makes from the logo, in every size, and nothing else.
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const QString ICONS = QStringLiteral(PELOTUNE_RESOURCES "/icons/hicolor");

// Every icon under a folder laid out as the icon theme, by its path inside the folder.
std::set<std::string> iconsIn(const QString& folder)
{
    std::set<std::string> icons;
    for (QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        icons.insert(QDir(folder).relativeFilePath(files.next()).toStdString());
    }
    return icons;
}

TEST(AppIconsTest, TheCommittedIconsAreTheToolsPicturesOfTheLogo)
{
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    QProcess tool;
    tool.start(PELOTUNE_ICON_TOOL, {PELOTUNE_RESOURCES "/velonix.png", made.path()});
    ASSERT_TRUE(tool.waitForFinished(-1));
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const std::set<std::string> committed = iconsIn(ICONS);
    EXPECT_EQ(committed, iconsIn(made.path()));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = QString("%1x%1/apps/com.drivana.Pelotune.png").arg(size).toStdString();
        EXPECT_EQ(committed.count(name), 1u) << name;
    }
    // Pictures, not bytes: another PNG library may pack the same pixels differently.
    for (const std::string& name : committed) {
        SCOPED_TRACE(name);
        const QImage expected = QImage(ICONS + "/" + QString::fromStdString(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage actual = QImage(made.filePath(QString::fromStdString(name))).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(expected.width(), expected.height());
        EXPECT_TRUE(actual == expected);
    }
}

TEST(AppIconsTest, AnUnreadableLogoIsRefusedAndWritesNothing)
{
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    QProcess tool;
    tool.start(PELOTUNE_ICON_TOOL, {made.filePath("missing.png"), made.filePath("icons")});
    ASSERT_TRUE(tool.waitForFinished(-1));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_NE(tool.readAllStandardError().indexOf("cannot read the logo"), -1);
    EXPECT_FALSE(QDir(made.filePath("icons")).exists());
}

} // namespace
