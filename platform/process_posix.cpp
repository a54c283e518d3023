// Process services on POSIX systems.
#include "platform/process.h"
