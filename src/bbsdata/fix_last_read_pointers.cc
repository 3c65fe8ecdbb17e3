#include "bbsdata/fix_last_read_pointers.h"

#include "bbsdata/base_list.h"
#include "bbsdata/config_record.h"

void FixLastReadPointers() { WalkBaseList(ReadBaseListName()); }
