#include "store/box/local_store_service.h"
#include "missing_neighbour.h"
