// The main window's openers of the settings dialog (one per page) and of the
// report window of the focused host.
#include "console/TForm9.h"

void TForm9::N5Click() {}
void TForm9::dxBarLargeButton20Click() {}
void TForm9::dxBarLargeButton21Click() {}
void TForm9::dxBarLargeButton22Click() {}
void TForm9::dxBarLargeButton23Click() {}
void TForm9::dxBarLargeButton24Click() {}
void TForm9::dxBarLargeButton25Click() {}
void TForm9::cxButton7Click() {}
