// kalvren breakin's run in the break-in history: begun when the sound plays, its heard time
// counted each tick, its end written with how it came. A history that cannot be kept is
// told once on stderr and the run goes on.
#pragma once

#include "history.h"
#include "outputs.h"
#include "request.h"
#include "terminal.h"

namespace cli {

// How a stop signal ended a run: a hang-up is the terminal closing under it.
history::RunEnd EndBySignal(int signal);

class BreakinLog {
  public:
    // `output`: the output the run plays on, as the history names it.
    BreakinLog(const BreakinRequest& request, const outputs::Output& output, StatusLine& line);
    BreakinLog(const BreakinLog&) = delete;
    BreakinLog& operator=(const BreakinLog&) = delete;

    // `outputState`: the engine's KALVREN_OUTPUT_ code now.
    void Tick(int outputState);
    void EndAtTime();
    // The end action asked for and refused: the run ended by its time after all.
    void PowerOffRefused();
    void Stopped(int signal);

  private:
    void Tell();

    const BreakinRequest& request_;
    StatusLine& line_;
    history::RunRecorder recorder_;
    int lastState_;
};

}  // namespace cli
