#include "platform/documents.h"
#include "store/sync_manager.h"
