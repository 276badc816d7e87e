#pragma once

#include "app/MeterPage.h"
#include "calibration/ModeChange.h"
#include "calibration/view/CalibrationSteps.h"
#include "calibration/view/CalibrationScene.h"

#include <QPointer>
#include <QVector>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class PelotuneAnimation;
class QCloseEvent;
class QDialog;
class QMouseEvent;
class QTimer;
class Ui_calibrate;

// The slope-calibration wizard of a connected meter: the user hangs a known weight on the level crank
// arm, in a fixed sequence of placements (left or right arm, small or big chainring, no weight), and
// the wizard records the meter's torque at each, checks that the unloaded reading did not drift and
// hands the readings to the Results page. The meter is switched into its calibration setting for
// the time (the cadence register: read, then 60 on entry, and what was read put back on leaving),
// and a placement shows only while the meter has confirmed that setting. A 3D view of crank,
// chainrings and arrows (a CalibrationScene) shows each placement; dragging turns it. The meter's model tells how
// many readings it takes: four (one chainring) or six. The Slope page creates it with the slope in the meter and pushes it; the
// window's page stack owns it. Back steps back through the placements, then leaves through the
// meter's confirmation. The placements are the rows of a CalibrationSteps table.
class Calibrate : public MeterPage
{
    Q_OBJECT

public:
    Calibrate(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow, float currentSlope);
    // Writes the typed length and weight back to the settings store.
    ~Calibrate() override;

    // Shows or hides a node at once: the alpha of its meshes' colours and whether it is drawn.
    void displayNode(rezezaz::scene::Node* node, bool show) { view->displayNode(node, show); }

    // vant::device::SportDeviceListener
    void dataReceived(vant::device::SportDevice* device, int fields) override;
    // vant::device::VelonixPowerMeterDeviceListener
    void cadenceChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void cadenceReceived(vant::device::VelonixPowerMeterDevice* device, int cadence) override;

    // The window closes: a meter the wizard switched (or may have switched) into its calibration setting
    // is asked out of it first, after a mode change on its way has ended; the window closes once the
    // meter confirmed, and says so where it did not.
    bool holdClose() override;
    QString closeHeldText() const override
    {
        return "Pelotune closes once the power meter is out of its calibration setting.";
    }

    // What the wizard holds, for the view and for tests.
    int getStep() const { return step; }
    float getCurrentReading() const { return currentReading; }
    // r1 to r4 at 0 to 3.
    float getReading(int index) const { return readings[index]; }
    float getFirstReference() const { return firstReference; }
    float getFinalReference() const { return finalReference; }
    int getModeRequest() const { return modeRequest; }
    // The meter's slope the results are worked out from.
    float getCurrentSlope() const { return currentSlope; }
    // Whether the last frame drew the view (a frame with nothing changed draws nothing).
    bool drewLastFrame() const { return drew; }
    float getDragAngle() const { return dragAngle; }
    const QVector<PelotuneAnimation*>& getAnimations() const { return view->getAnimations(); }
    rezezaz::scene::Engine* getEngine() const { return view->getEngine(); }
    rezezaz::scene::Scene* getScene() const { return view->getScene(); }
    rezezaz::scene::Camera* getCamera() const { return view->getCamera(); }
    rezezaz::scene::Node* getModelRoot() const { return view->getModelRoot(); }
    rezezaz::scene::Node* getCrankNode() const { return view->getCrankNode(); }
    rezezaz::scene::Node* getBigChainNode() const { return view->getBigChainNode(); }
    rezezaz::scene::Node* getSmallChainNode() const { return view->getSmallChainNode(); }
    rezezaz::scene::Node* getBackArrowNode() const { return view->getBackArrowNode(); }
    rezezaz::scene::Node* getFrontArrowNode() const { return view->getFrontArrowNode(); }

public slots:
    // The step machine: the push button.
    void continueClicked();
    void showWarning();
    void warningClicked();
    void cancel();
    void finishCalibration();
    void exitCalibration();
    // One frame of the view: the animations, the scene and its drawing.
    void update();
    void helpClicked() override;

protected:
    void pageShown() override;
    void meterLost() override;
    // Cancel of a mode change: the start leaves (through the exit when it may have landed), the
    // finish puts the meter back into its calibration setting, the exit keeps the wizard.
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                          bool gone) override;
    // A mode change the device gave up is said in one box that tells what was done and what not.
    void requestFailed(int kind, const vant::device::PowerMeterRequest& request) override;
    void expectedFailed(const vant::device::PowerMeterRequest& request) override;
    // Back: steps back one placement, or leaves through the meter's confirmation.
    void closeEvent(QCloseEvent* event) override;
    // Dragging sideways turns the model about its upright axis.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Asks the meter for the change `kind` behind its busy box: the start reads the cadence to put
    // back first; a write waits for the end of one still on its way.
    void askChange(ModeChange::Kind kind);
    // The change under way writes its cadence (its box up).
    void writeChange();
    // The write of a change whose box was cancelled ended: landed or given up by the device.
    void earlierEnded(bool landed);
    // The meter confirmed the change under way.
    void changeConfirmed();
    // The meter confirmed the exit: the wizard goes.
    void leave();
    // The exit was not confirmed: "Not Confirmed", with "Try Again" and "Cancel".
    void exitNotConfirmed();
    // The start or the return was not confirmed, or the start's read not answered: one box that says
    // what was done and what was not.
    void startNotConfirmed(ModeChange::Kind kind, bool read);
    // The finish was not confirmed: "Not Confirmed", which says that every reading is taken.
    void finishNotConfirmed();
    // The last finish failed with every reading taken: Continue asks it again.
    bool finishFailed() const;
    // The instruction of the placement, or, while the meter has not confirmed its calibration setting,
    // the words that say so.
    void showSetting();
    // The length in metres and the weight in kg as typed (unreadable text is 0).
    double typedLength() const;
    float typedWeight() const;
    void closeDialog();
    QMessageBox* warningBox(const QString& title, const QString& text);
    // The press of the button at `row`: stores the reading (not when replaying), shows the next
    // instruction and moves the model there (at once when replaying).
    void press(const CalibrationSteps::Step& row);
    // Where a slot's reading is kept.
    float& slot(CalibrationSteps::Slot slot);
    // A new step waits for a reading: the ones before it are no reading of its placement.
    void beginStep();
    // Whether the readings since the step began swing up and down, as a weight that still sways.
    bool readingSwings(float& lowest, float& highest) const;
    void checkDrift();

    std::unique_ptr<Ui_calibrate> ui;
    // The page's warning or question box, if one is up; the mode changes' busy boxes are requests.
    QPointer<QDialog> dialog;
    QTimer* frameTimer = nullptr;

    // The 3D view: the model and the pose of the placement shown.
    std::unique_ptr<CalibrationScene> view;

    std::int32_t lastX = 0;
    std::int32_t lastY = 0;
    float dragAngle = 0.0f;
    bool replaying = false;
    bool dragging = false;
    // The mode change last asked of the meter: 0 start, 1 finish, 2 exit.
    std::int32_t modeRequest = 0;
    bool lowWeightWarned = false;
    std::int32_t step = 0;
    CalibrationSteps steps;
    // Readings received since the step began, the latest last (a few seconds' worth).
    std::deque<float> stepReadings;
    // The change of the meter's setting under way behind the busy box, or the last one, ended.
    std::optional<ModeChange> change;
    // A change whose box was cancelled while its write may still land: its end is expected.
    std::optional<ModeChange> earlier;
    ModeChange::Setting setting = ModeChange::Setting::Normal;
    // The cadence the start read, which the finish and the exit put back (-1 before it was read).
    int normalCadence = -1;
    // The instruction of the placement shown (empty before the first press).
    QString placement;
    // The meter confirmed that it left its calibration setting for good: the wizard may close.
    bool exitConfirmed = false;
    // The window's close waits for the exit.
    bool closing = false;
    // The user was told that the view has no render device.
    bool viewReported = false;
    bool drew = false;
    float currentReading = 0.0f;
    float currentSlope = 0.0f;
    float readings[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float firstReference = 0.0f;
    float finalReference = 0.0f;
};
