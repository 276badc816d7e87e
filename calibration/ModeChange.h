#pragma once

// One change of the meter's setting that the calibration wizard makes, as a record of its steps and
// its end: into the calibration setting (the start, or the return after a finish taken back) or out
// of it, back to the cadence the start read (the finish, or the exit). Its requests go one after the
// other: the start reads the cadence it will put back before it writes its own, and a write waits for
// the end of one still on its way (whose box was cancelled), so that the meter's confirmation names
// the write that landed. Plain data: the Calibrate page owns the record of the change under way and
// of a cancelled one that may still land, and walks their steps.
class ModeChange
{
public:
    enum class Kind
    {
        Start,
        Return,
        Finish,
        Exit
    };
    enum class Step
    {
        ReadingCadence,    // the start reads the cadence the finish and the exit put back
        AfterEarlierWrite, // waits for the end of a write of the setting still on its way
        Writing,           // its own write is on its way
        Confirmed,         // end: the meter confirmed the write
        Failed,            // end: the device gave the write up; it may have landed
        GivenUp            // end: cancelled (a write that may still land goes on as the earlier write)
    };
    // What the wizard knows the meter holds.
    enum class Setting
    {
        Normal,      // never left by the wizard, or confirmed back
        Calibration, // confirmed in its calibration setting
        Unknown      // a write of the setting may have landed or not
    };

    // The cadence of the meter's calibration setting.
    static constexpr int kCalibrationCadence = 60;

    explicit ModeChange(Kind kind) : kind(kind) {}

    // Into the calibration setting rather than out of it.
    bool enters() const { return kind == Kind::Start || kind == Kind::Return; }
    bool ended() const { return step == Step::Confirmed || step == Step::Failed || step == Step::GivenUp; }
    // The setting the meter holds once its write landed.
    Setting target() const { return enters() ? Setting::Calibration : Setting::Normal; }
    // The cadence its write asks: the calibration setting's, or `normal` (the one the start read; the
    // meter's calibration setting read there is no normal one, and 0 stands for it).
    int cadence(int normal) const
    {
        if (enters()) {
            return kCalibrationCadence;
        }
        return normal == kCalibrationCadence || normal < 0 ? 0 : normal;
    }
    // The wizard's mode request of the spoken form: 0 start, 1 finish, 2 exit.
    int modeRequest() const { return kind == Kind::Finish ? 1 : kind == Kind::Exit ? 2 : 0; }
    const char* busyText() const
    {
        switch (kind) {
        case Kind::Finish:
            return "Finishing Calibration";
        case Kind::Exit:
            return "Exiting Calibration";
        default:
            return "Starting Calibration";
        }
    }

    Kind kind;
    Step step = Step::Writing;
    // The cadence its write asked, once it went out.
    int written = -1;
};
