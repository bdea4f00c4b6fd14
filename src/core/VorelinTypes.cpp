#include "core/VorelinTypes.h"

// The classes are header-only; this unit keeps the header compiled on its own.
