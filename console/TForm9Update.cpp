// The main window's update commands on the Update page: the version check and
// the download of the installer.
#include "console/TForm9.h"

void TForm9::cxButton1Click() {}
void TForm9::cxButton2Click() {}
