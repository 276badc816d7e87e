#pragma once

#include "ant/device/PowerMeterModel.h"
#include "app/MeterPage.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>

class KeptRingChange;
class Reread;
class RingChangeProcedure;
class Ui_tables;

// Works out the slope for a change of chainrings from the ring tables of the chainring data file:
// the user picks the power-meter model, the ring now mounted and the ring to be mounted, and sees the
// new slope with its change in percent. "Accept" hands the new slope to the Slope page through
// Slope::startSetSlope; on the KV7 model it first writes the new ring into the meter's user chainring
// register. The Slope page creates it; the window's page stack owns it.
class Tables : public MeterPage
{
    Q_OBJECT

public:
    Tables(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow, float userSlope,
           float factorySlope);
    ~Tables() override;

    void registerReceived(vant::device::VelonixPowerMeterDevice* device, int location, int length,
                          unsigned char* data) override;
    void registerChanged(vant::device::VelonixPowerMeterDevice* device, int location, int length) override;

public slots:
    // Reads the data file into the model combo and the ring tables, then the meter's ring registers.
    void parseChainringData();
    // Fills both ring combos with the rings of `model`'s table.
    void powermeterTypeClicked(QString model);
    // Works out the new slope from the two rings chosen.
    void chainringClicked(int index);
    void acceptClicked();
    void cancelClicked();
    void helpClicked() override;

protected:
    void pageShown() override;
    void pageHidden() override;
    // A ring write cancelled while it may still land: the meter's ring is read at its end.
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                          bool gone) override;
    void requestFailed(int kind, const vant::device::PowerMeterRequest& request) override;
    void expectedFailed(const vant::device::PowerMeterRequest& request) override;

private:
    // The requests of the page.
    enum Ask
    {
        Reading,
        Writing,
        // The ring write was not confirmed: the meter's ring is read behind the same box.
        Checking
    };
    // Reads the ring registers not read, one at a time without a box, whenever no request of the page
    // is under way: `delayMs` from now, then again a second after each read the meter did not
    // answer; the current ring is shown once it does.
    void healLater(int delayMs = 1000);
    // Reads the next ring register not read; false when none is left to read.
    bool readUnknown();
    // Reads the meter's ring without a box, to learn whether a ring write cut short landed.
    void checkRing();
    // The meter's ring has come: a change whose ring landed without its slope is offered at once
    // ("Unfinished Chainring Change"), one whose ring never landed is forgotten. After a write not
    // confirmed (`notConfirmed`) one box says what the meter holds.
    void ringChecked(bool notConfirmed = false);
    // The current ring combo shows the ring of the user register, once it is read.
    void showCurrentRing();
    // The chainring code of a register's make and model bytes ("A3"; "00" for no ring).
    static QString chainringCode(int make, int model);
    // The name the data file gives a code; empty when it has none.
    QString chainringName(int make, int model) const;
    // The factor of combo entry `entry` (table row entry - 1) of the current model; 0 when none, NaN
    // when the data file gives it no usable one.
    float factor(int entry) const;
    // The rings chosen give no slope: nothing to accept, and a box says `why`.
    void refuseSlope(const QString& why);
    // The entry "Z-Mesh <teeth>T" of `combo`, or -1.
    static int teethEntry(class QComboBox* combo, int teeth);

    std::unique_ptr<Ui_tables> ui;
    std::array<std::int32_t, 6> userRings{};
    std::array<std::int32_t, 6> factoryRings{};
    QMap<QString, QList<QString>> ringNames;
    QMap<QString, QList<QString>> ringCodes;
    QMap<QString, QList<float>> ringFactors;
    QMap<QString, QVariant> chainringNames;
    QString currentModel;
    float userSlope;
    float factorySlope;
    float newSlope;
    float percent = 0.0f;
    // The slope that goes with the ring "Accept" wrote, handed over once the meter has the ring.
    float ringSlope = 0.0f;
    // The ring "Accept" wrote: its name and register bytes.
    QString ringName;
    std::array<unsigned char, 3> ringBytes{};
    // The meter's ring is read to learn whether that write landed.
    bool ringCheck = false;
    // The ring shown as mounted when "Accept" wrote: what the meter held before.
    QString oldRingName;
    // The user and the factory ring registers have been read since the page was shown.
    bool userRead = false;
    bool factoryRead = false;
    // Ring registers not read are read again until the meter answers.
    Reread* reread = nullptr; // child
    vant::device::PowerMeterModel meterModel;
    // The chainring change this page writes the ring of; a child. Its record is the program's.
    std::shared_ptr<KeptRingChange> keptChanges;
    RingChangeProcedure* ringChange = nullptr;
    QMetaObject::Connection modelConnection;
    QMetaObject::Connection currentRingConnection;
};
