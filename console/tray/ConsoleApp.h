#pragma once
// The console program: single-instance lock, tray form, message loop.
int RunConsole(int argc, char** argv);
