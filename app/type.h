// The root class of the framework and game classes: a table of virtual operations whose
// first slots are the deleting destructor and GetType.
#pragma once

#include "app/type_record.h"

class Type {
public:
    Type() = default;
    virtual ~Type();
    virtual TypeRecord* GetType() const;

    // The "Type" record: no parent, a factory that makes a bare Type.
    static TypeRecord* StaticType();
};
