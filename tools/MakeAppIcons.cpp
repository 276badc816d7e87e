// Writes the program's square icon, in the sizes desktops ask for, from its wide logo: the logo's
// gear and power bars on a dark rounded tile like the window's background. The icons are committed
// under resources/icons/; the desktop's menu and the window's title bar show the same files.
//
//   make_app_icons LOGO.png OUTPUT-FOLDER
//
// writes OUTPUT-FOLDER/<size>x<size>/apps/com.drivana.Pelotune.png for every size.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cstdio>

namespace {

const char* const ICON_NAME = "com.drivana.Pelotune";
const int SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Where the logo's two parts lie in its 233 x 76 picture.
const QRect GEAR(5, 5, 67, 67);
const QRect BARS(84, 7, 138, 61);

QImage drawIcon(const QImage& logo, int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const qreal s = size;
    const qreal margin = s / 16.0;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(margin, margin, s - 2 * margin, s - 2 * margin), s * 0.18, s * 0.18);
    QRadialGradient background(s * 0.5, s * 0.6, s * 0.75);
    background.setColorAt(0, QColor(90, 90, 90));
    background.setColorAt(1, Qt::black);
    painter.fillPath(tile, background);

    // Small icons have room for the gear alone; from 48 pixels the bars stand beneath it.
    if (size < 48) {
        const qreal side = s * 0.72;
        painter.drawImage(QRectF((s - side) / 2, (s - side) / 2, side, side), logo, GEAR);
    } else {
        const qreal gear = s * 0.5;
        const qreal barsWidth = s * 0.62;
        const qreal barsHeight = barsWidth * BARS.height() / BARS.width();
        const qreal gap = s * 0.04;
        const qreal top = (s - gear - gap - barsHeight) / 2;
        painter.drawImage(QRectF((s - gear) / 2, top, gear, gear), logo, GEAR);
        painter.drawImage(QRectF((s - barsWidth) / 2, top + gear + gap, barsWidth, barsHeight), logo, BARS);
    }
    painter.end();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LOGO.png OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull()) {
        std::fprintf(stderr, "%s: cannot read the logo %s\n", argv[0], argv[1]);
        return 1;
    }
    for (int size : SIZES) {
        const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString file = QString("%1/%2.png").arg(folder, ICON_NAME);
        if (!QDir().mkpath(folder) || !drawIcon(logo, size).save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
    }
    return 0;
}
