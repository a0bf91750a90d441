#pragma once
// The pause of the probes between connecting (or sending) and reading: lasts
// until just more than tenths x 100 ms have passed (a wait of 10 pauses a
// little over one second). Sleeps in one piece, so it costs no processor time
// and one wake-up, however many probes wait at once.
void SettleWait(int tenths);
