#pragma once
// How long the console's store commands wait out a database that another
// program holds busy or locked, as the service does for a moment in each cycle:
// long enough that a user's click is never refused for such a moment, short
// enough that a lock which lasts is still reported while the user waits.
#include "store/Database.h"

inline constexpr BusyWait kStoreBusyWait{5000};
