#pragma once
// Scripted steps for modal dialogs: a modal dialog runs its own event loop, so a test cannot act
// while it is open. The steps run from a timer inside whatever loop is active; each is polled until
// it returns true, then the next one starts. Past the deadline every open modal dialog is ended,
// so a broken dialog fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "tests/ui/GuiHarness.h"
#include "ui/ModalLoopWatch.h"

namespace guitest {

class ModalScript {
  public:
    // May be built before the toolkit starts; Run() makes the timer.
    explicit ModalScript(int deadlineMs = 30000) : deadlineMs_(deadlineMs) {}

    // `what` names the step in the failure message when the deadline passes.
    ModalScript& Then(std::string what, std::function<bool()> step) {
        steps_.push_back({std::move(what), std::move(step)});
        return *this;
    }
    void Run() {
        started_ = std::chrono::steady_clock::now();
        timer_ = std::make_unique<Ticker>(this);
        timer_->Start(20);
    }
    bool Finished() const { return steps_.empty(); }
    // The step that was waiting when the deadline passed; empty when none did.
    const std::string& TimedOutAt() const { return timedOutAt_; }

    // Takes screenshot `name` now and then, the loop needing idle time between shots to redraw,
    // and true once the pixel at `inside` shows `expected`: the window has reached the screen.
    static bool ScreenshotShowing(const std::string& name, const wxPoint& inside, const wxColour& expected,
                                  std::string* path) {
        static auto last = std::chrono::steady_clock::time_point();
        if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(400)) return false;
        *path = TakeScreenshot(name);
        last = std::chrono::steady_clock::now();
        wxColour seen;
        return !path->empty() && ReadPixel(*path, inside.x, inside.y, &seen) && seen == expected;
    }

    // Real input from inside a step: no event pumping here, the loop that runs the step does it.
    static void Click(wxWindow* window) {
        const wxRect r = window->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        sim.MouseClick();
    }

  private:
    struct Ticker : wxTimer {
        explicit Ticker(ModalScript* owner) : owner(owner) {}
        void Notify() override { owner->Tick(); }
        ModalScript* owner;
    };
    struct Step {
        std::string what;
        std::function<bool()> step;
    };

    void Tick() {
        if (busy_) return;  // a step that opens a nested loop must not be re-entered
        busy_ = true;
        while (!steps_.empty() && steps_.front().step()) steps_.pop_front();
        busy_ = false;
        if (steps_.empty()) {
            timer_->Stop();
            return;
        }
        if (std::chrono::steady_clock::now() - started_ > std::chrono::milliseconds(deadlineMs_)) {
            timedOutAt_ = steps_.front().what;
            steps_.clear();
            timer_->Stop();
            for (wxWindow* top : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog && dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
            // The toolkit's own dialogs (the file chooser) are not among wx's windows: the watch
            // that ends them at the close ends the innermost here, so a failed step ends the test
            // instead of leaving it in the dialog's loop for good.
            CModalLoopWatch::Get().EndAll();
        }
    }

    std::deque<Step> steps_;
    std::chrono::steady_clock::time_point started_;
    int deadlineMs_;
    bool busy_ = false;
    std::string timedOutAt_;
    std::unique_ptr<Ticker> timer_;
};

}  // namespace guitest
