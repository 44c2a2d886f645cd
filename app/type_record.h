// Run-time type registry. Every framework and game class owns one static TypeRecord
// (name, factory, parent) kept in the global list g_TypeList; classes answer GetType
// with it, and IsKindOf walks the parent chain in place of compiler type information.
#pragma once

class Type;

typedef Type* (*TypeFactory)();

struct TypeRecord {
    TypeRecord* next;     // next record of g_TypeList
    TypeFactory factory;  // makes a default instance, or null
    const char* name;     // the class's type name ("MANAGER", "List", ...)
    TypeRecord* parent;   // the parent class's record; null only for "Type"

    // 1 when this record is the ancestor, 2 for its parent, 3 for the grandparent and so
    // on; 0 when the ancestor is not on the chain.
    int IsKindOf(const TypeRecord* ancestor) const;
};

// Head of the list of all registered records; new records are linked at the head.
extern TypeRecord* g_TypeList;

// Fills the record and links it at the head of g_TypeList. Returns the record.
TypeRecord* RegisterType(TypeRecord* record, const char* name, TypeFactory factory, TypeRecord* parent);

// Unlinks the record when it is in the list.
void UnregisterType(TypeRecord* record);

// RegisterType for a class's static record at program start; such records are
// unregistered at exit in the reverse order of their registration.
TypeRecord* RegisterStaticType(TypeRecord* record, const char* name, TypeFactory factory, TypeRecord* parent);

// Declares a class's type operations inside its class body.
#define BW_DECLARE_TYPE()            \
    static TypeRecord* StaticType(); \
    TypeRecord* GetType() const override

// Defines the type operations of a class declared with BW_DECLARE_TYPE, registering its
// record at program start (and at the latest on the first StaticType call, so records
// of classes used during static initialisation are complete too). `factory` may be null.
#define BW_DEFINE_TYPE(Class, name, factory, parentRecord)                                        \
    TypeRecord* Class::StaticType() {                                                             \
        static TypeRecord record;                                                                 \
        static TypeRecord* registered = RegisterStaticType(&record, name, factory, parentRecord); \
        return registered;                                                                        \
    }                                                                                             \
    TypeRecord* Class::GetType() const { return Class::StaticType(); }                            \
    [[maybe_unused]] static TypeRecord* const s_##Class##TypeAtStart = Class::StaticType()
