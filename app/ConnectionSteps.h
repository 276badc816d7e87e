#pragma once

#include "ant/device/VelonixPowerMeterDeviceListener.h"

#include <QString>

#include <optional>
#include <vector>

// The first steps of a connection to a meter, as one record: the table of its steps for the meter's
// model (power balance, then the bootloader version or the BLE setting, then the verification of the
// rings and the cadence mode), which of them the meter answered, which one is asked now, and which one
// the meter left unanswered. The Sensor page walks it: it asks the current step and goes on to the
// next with its answer; a step the meter does not answer is said, with what the meter confirmed
// before it, and asked again once the meter answers, the steps after it following then. Owned by the
// Sensor page for its connection.
class ConnectionSteps
{
public:
    enum class Step
    {
        Manufacturer, // waiting for the meter's product pages, which tell its model
        PowerBalance,
        Bootloader,
        BleSetting,
        Verification, // the rings (KV7) and the cadence mode; ends the first steps
        Done
    };

    // The steps of a meter whose model has BLE (`ble`) or a bootloader the program reads.
    void begin(bool ble);
    bool begun() const { return !rows.empty(); }
    Step current() const;
    bool done() const { return current() == Step::Done; }

    // The current step is asked of the meter now.
    void ask();
    // True while the current step's request is on its way to the meter.
    bool asked() const { return asking; }
    // `step` was answered: when it is the current one, the record goes on to the next step (true).
    bool answered(Step step);
    // True when `request`, which the device gave up, is the current step's.
    bool asks(const vant::device::PowerMeterRequest& request) const;
    // The current step's request went unanswered: it is missing until asked again.
    void unanswered();
    // The current step went unanswered and waits to be asked again.
    bool missing() const { return lacking; }
    // The words of the box that says the current step went unanswered: what the meter confirmed
    // before it, what is missing, and what comes once it answers.
    QString unansweredText() const;

private:
    struct Row
    {
        Step step;
        const char* what; // "its power balance"
    };
    std::vector<Row> rows;
    std::size_t at = 0;
    bool asking = false;
    bool lacking = false;
};
