/*
 * Gets a run going again after the camera's connection is lost. lostAndBack reports the loss, puts
 * the user's timeout back and lets reopenSession close the camera and try to open it, then slices
 * the timeout anew. A ConnectionLoss travels along: lossNow begins it, reopenSession adds the
 * tries and the return, and lossLines turns it into summary text.
 */
#include "reconnect.h"

#include <cstdio>
#include <thread>

#include "frame_loop.h"
#include "session/errors.h"
#include "session/local_time.h"
#include "session/stop_signal.h"
#include "settings/params.h"
#include "settings/settings_file.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits, seeing a stop signal within a twentieth of a second.
void waitUnlessStopped(double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  while (!interrupted() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string triesText(int tries) {
  if (tries == 1) return "at the first try";
  return "after " + std::to_string(tries) + " tries";
}

}  // namespace

// Other codes, timeouts among them, are ordinary grab failures and never lead to a reopening.
bool connectionLost(Herror code) {
  return code == H_ERR_FG_NOT_CONNECTED;
}

ConnectionLoss lossNow(int frames, Clock::time_point start) {
  ConnectionLoss loss;
  loss.frames = frames;
  // Comes from the steady clock, so setting the system's time during a run does not distort it;
  // the time of day is only for the reader.
  loss.lostAfter = secondsSince(start);
  const std::tm local = localTimeNow();
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  loss.timeOfDay = text;
  return loss;
}

bool reopenSession(Session* session, const std::vector<std::string>& sets,
                   const ReconnectOptions& options, Clock::time_point start, ConnectionLoss* loss) {
  // Copied before the close, so the reopening does not depend on what closing or opening does to
  // the session's own list.
  const std::vector<std::string> entries = session->generic;
  closeSession(session);
  clearModuleMessages();
  for (int t = 1; t <= options.tries; ++t) {
    waitUnlessStopped(options.waitSeconds);
    // The session is already closed here. A stop during the first wait leaves tries at 0, as no
    // open was begun.
    if (interrupted()) return false;
    loss->tries = t;
    std::fprintf(stderr, "kyvant: opening the camera again, try %d of %d\n", t, options.tries);
    int opened;
    {
      StopAtOnce whileOpening;
      opened = openSession(session, entries);
    }
    // An open camera that refuses the settings counts as a failed try and is closed again, so the
    // run cannot go on with different settings.
    if (opened == kExitOk && applySettings(session, sets, true) == kExitOk) {
      loss->back = true;
      loss->backAfter = secondsSince(start);
      return true;
    }
    closeSession(session);
    clearModuleMessages();
  }
  return false;
}

bool lostAndBack(Session* session, const std::vector<std::string>& sets,
                 const ReconnectOptions& options, Clock::time_point start, ConnectionLoss* loss) {
  // Read first, because restoreGrabTimeout and reopenSession clear the messages.
  const std::string messages = moduleMessages();
  std::fprintf(stderr, "kyvant: the connection to the camera was lost after %d frames (%s)%s\n",
               loss->frames, describeCode(H_ERR_FG_NOT_CONNECTED).c_str(),
               options.enabled ? "; opening it again" : "");
  if (!messages.empty()) std::fprintf(stderr, "%s", messages.c_str());
  if (!options.enabled) return false;
  // The user's timeout goes back to the camera before it is let go, and
  // to the one opened again in slices.
  restoreGrabTimeout(session);
  if (!reopenSession(session, sets, options, start, loss)) {
    if (!interrupted()) {
      std::fprintf(stderr, "kyvant: the camera is not back after %d tries\n", loss->tries);
    }
    return false;
  }
  std::fprintf(stderr, "kyvant: the camera is open again\n");
  clearModuleMessages();
  sliceGrabTimeout(session);
  return true;
}

bool saveAfterRun(Session* session, const std::string& path, bool force) {
  if (session->instance == nullptr) {
    std::fprintf(stderr, "kyvant: the settings are not saved to %s: the camera is gone\n",
                 path.c_str());
    return false;
  }
  return saveSettings(session, path, force);
}

// The second half of a line depends on the outcome: the return, the failed tries, or nothing when
// no open was tried, as with reconnecting turned off.
std::vector<std::string> lossLines(const std::vector<ConnectionLoss>& losses) {
  std::vector<std::string> lines;
  for (const ConnectionLoss& loss : losses) {
    char text[256];
    std::snprintf(text, sizeof text, "connection lost after %d frames, %.2f s into the run (at %s)",
                  loss.frames, loss.lostAfter, loss.timeOfDay.c_str());
    std::string line = text;
    if (loss.back) {
      std::snprintf(text, sizeof text, "; open again %s, %.2f s into the run",
                    triesText(loss.tries).c_str(), loss.backAfter);
      line += text;
    } else if (loss.tries > 0) {
      line += "; not back after " + std::to_string(loss.tries) + " tries";
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tool
