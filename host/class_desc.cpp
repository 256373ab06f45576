// The class-descriptor base's own slots: a filter class answers "nothing to do" to all of them.
#include "host/class_desc.h"

int ClassDesc::BeginCreate(Interface*) { return 0; }
int ClassDesc::EndCreate(Interface*) { return 0; }
int ClassDesc::HasClassParams() { return 0; }
int ClassDesc::NumActionTables() { return 0; }
BOOL ClassDesc::IsManipulator() { return FALSE; }
