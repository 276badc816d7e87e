// The window's icon, which the title bar and the desktop's task list show: the program's icon in
// every size it is installed in for the desktop, picture for picture.
#include "WindowRig.h"

#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

using apptest::WindowRig;

TEST(WindowIconTest, TheWindowShowsTheInstalledIconInEverySize)
{
    WindowRig rig;
    rig.start();
    const QIcon icon = rig.window->windowIcon();
    ASSERT_FALSE(icon.isNull());

    const QString installed = QString(PELOTUNE_TEST_DATA) + "/../../resources/icons/hicolor";
    int sizes = 0;
    for (QDirIterator files(installed, {"*.png"}, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        const QImage expected = QImage(files.next()).convertToFormat(QImage::Format_ARGB32);
        SCOPED_TRACE(files.filePath().toStdString());
        ASSERT_FALSE(expected.isNull());
        const QImage shown = icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_TRUE(shown == expected);
        ++sizes;
    }
    EXPECT_GE(sizes, 8);
}

} // namespace
