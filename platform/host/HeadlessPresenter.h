#pragma once

#include <cstdio>
#include <memory>

#include "BBWeeAppController.h"
#include "HostOptions.h"
#include "Presenter.h"

namespace host {

// The host's view system without a screen: loads the widget's views, runs
// the draw passes a screen would, and after every tick writes what was
// asked for (snapshot, printed texts, view dump).
class HeadlessPresenter : public Presenter {
  public:
    HeadlessPresenter(const HostOptions& options,
                      std::shared_ptr<BBWeeAppController> controller,
                      std::FILE* out);

    // Loads the placeholder and the full view and draws them.
    void show() override;
    // After tick `tick`: draw passes, outputs, and the scripted action once
    // the cards have had their first refresh. False when an output could
    // not be written.
    bool afterTick(long long tick) override;

    // Writes the view dump now, if one was asked for.
    bool writeDump();

  private:
    bool writeOutputs(long long tick);
    void runAction();

    const HostOptions& options_;
    std::shared_ptr<BBWeeAppController> controller_;
    std::FILE* out_;
    bool actionDone_ = false;
};

}  // namespace host
