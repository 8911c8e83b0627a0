#pragma once

namespace stervan {

class Platform;

// The window's guard for the days memory runs out where no exception tells
// it: Qt does not handle a thread that cannot start (its painting and its
// D-Bus connection then wait for that thread for ever), and a platform plugin
// that cannot be loaded for want of memory is reported by Qt as a broken
// installation. Each of these ends the program with "Out of memory." (and
// the run-time error's box, where the window can still show it) within
// seconds instead; so does a main thread that stops answering while the
// address space is nearly used up.

// Starts the guard: a thread of its own, made while memory is still there,
// and a handler of Qt's messages. Called by the window's main before its
// application object is made. A second call does nothing.
void startReportWatch();

// Where the guard has the lack of memory reported: `platform`'s run-time
// error, called in the main thread. Called once the platform is made (before
// it, and after a call with nullptr, the guard writes the report to
// standard error itself and ends the program).
void setOutOfMemoryReport(Platform* platform);

// Called by the run-time error's report once its text is on standard error:
// from now on, when the main thread stops answering for some seconds (the
// box cannot be shown), the guard ends the program with status 1. Does
// nothing when no guard was started.
void watchReport();

// Makes the threads Qt's painting spreads its work over now, while memory is
// there, and keeps them for the program's life, so that painting (the
// report's box too) never waits for a thread that can no longer be made.
// Called by the window's main once its application object is made.
void reservePaintingThreads();

}  // namespace stervan
