#include "missing_neighbour.h"
#include "store/box/local_store_service.h"
