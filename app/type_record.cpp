#include "app/type_record.h"

#include <cstdlib>

TypeRecord* g_TypeList = nullptr;

int TypeRecord::IsKindOf(const TypeRecord* ancestor) const {
    if (this == ancestor) {
        return 1;
    }
    int depth = 2;
    for (const TypeRecord* p = parent; p; p = p->parent, ++depth) {
        if (p == ancestor) {
            return depth;
        }
    }
    return 0;
}

TypeRecord* RegisterType(TypeRecord* record, const char* name, TypeFactory factory, TypeRecord* parent) {
    record->next = g_TypeList;
    record->factory = factory;
    record->name = name;
    record->parent = parent;
    g_TypeList = record;
    return record;
}

void UnregisterType(TypeRecord* record) {
    for (TypeRecord** link = &g_TypeList; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return;
        }
    }
}

namespace {

// Static records in registration order. Plain storage without a destructor, so it is
// still intact when the exit handler runs.
constexpr int kMaxStaticTypes = 2048;
TypeRecord* s_staticTypes[kMaxStaticTypes];
int s_staticTypeCount = 0;

void UnregisterStaticTypes() {
    while (s_staticTypeCount > 0) {
        UnregisterType(s_staticTypes[--s_staticTypeCount]);
    }
}

}  // namespace

TypeRecord* RegisterStaticType(TypeRecord* record, const char* name, TypeFactory factory, TypeRecord* parent) {
    if (s_staticTypeCount == 0) {
        std::atexit(UnregisterStaticTypes);
    }
    RegisterType(record, name, factory, parent);
    // Beyond the table a record simply stays registered until the process ends.
    if (s_staticTypeCount < kMaxStaticTypes) {
        s_staticTypes[s_staticTypeCount++] = record;
    }
    return record;
}
