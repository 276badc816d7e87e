// The AppStream data that software centres read: it names every ANT stick the program tries (and the
// udev rule grants), so that plugging one in offers the program, and it releases the version the
// program shows in its About box.
#include "ant/AntUsbSticks.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Metainfo
{
    std::set<std::string> modaliases;
    std::set<std::string> binaries;
    QStringList releases; // versions, in the order written (newest first)
    QString error;
};

Metainfo readMetainfo(const QString& path)
{
    Metainfo metainfo;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        metainfo.error = "cannot open " + path;
        return metainfo;
    }
    QXmlStreamReader xml(&file);
    QStringList open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString parent = open.isEmpty() ? QString() : open.last();
            const QString name = xml.name().toString();
            open.append(name);
            if (parent == "provides" && name == "modalias") {
                metainfo.modaliases.insert(xml.readElementText().toStdString());
                open.removeLast();
            } else if (parent == "provides" && name == "binary") {
                metainfo.binaries.insert(xml.readElementText().toStdString());
                open.removeLast();
            } else if (parent == "releases" && name == "release") {
                metainfo.releases.append(xml.attributes().value("version").toString());
            }
        } else if (xml.isEndElement()) {
            open.removeLast();
        }
    }
    if (xml.hasError()) {
        metainfo.error = xml.errorString();
    }
    return metainfo;
}

TEST(AppStreamTest, ItProvidesTheProgramAndEveryStickItTriesAndReleasesItsVersion)
{
    const Metainfo metainfo = readMetainfo(PELOTUNE_METAINFO);
    ASSERT_EQ(metainfo.error, QString()) << PELOTUNE_METAINFO;

    std::set<std::string> sticks;
    for (const vant::ant::AntUsbStick& stick : vant::ant::kAntUsbSticks) {
        sticks.insert(QString::asprintf("usb:v%04Xp%04Xd*", vant::ant::kAntUsbVendor, stick.product).toStdString());
    }
    EXPECT_EQ(metainfo.modaliases, sticks);
    EXPECT_EQ(metainfo.binaries, std::set<std::string>{"pelotune"});
    ASSERT_FALSE(metainfo.releases.isEmpty());
    EXPECT_EQ(metainfo.releases.first(), PELOTUNE_VERSION) << "the newest release is the program's version";
}

} // namespace
