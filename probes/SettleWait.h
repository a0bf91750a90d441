#pragma once
// The pause of the probes between connecting (or sending) and reading: sleeps
// in 100 ms steps until more than tenths x 100 ms have passed, so a wait of 10
// lasts between 1000 and 1100 ms. Costs no processor time.
void SettleWait(int tenths);
