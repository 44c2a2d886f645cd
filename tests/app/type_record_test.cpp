/*
 * Checks the registry of type records, a linked list headed by g_TypeList whose records can carry
 * a name, a parent and a factory. Some tests look at the records that the real types register and
 * make objects through their factories. Another builds its own small hierarchy, measures kinship
 * along the parent links, then takes its records out again, since the list is global state shared
 * by the tests.
 */
#include <gtest/gtest.h>

#include "app/list.h"
#include "app/type.h"
#include "app/type_record.h"
#include "app/type_ref.h"

namespace {

bool InTypeList(const TypeRecord* record) {
    for (const TypeRecord* r = g_TypeList; r; r = r->next) {
        if (r == record) {
            return true;
        }
    }
    return false;
}

TEST(TypeRegistry, StaticRecordsAreRegisteredWithNamesParentsAndFactories) {
    struct Case {
        TypeRecord* record;
        const char* name;
        TypeRecord* parent;
        bool hasFactory;
    };
    const Case cases[] = {
        {Type::StaticType(), "Type", nullptr, true},
        {TypeRef::StaticType(), "TypeRef", Type::StaticType(), true},
        {List::StaticType(), "List", Type::StaticType(), true},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.record, nullptr);
        EXPECT_STREQ(c.record->name, c.name);
        EXPECT_EQ(c.record->parent, c.parent) << c.name;
        EXPECT_EQ(c.record->factory != nullptr, c.hasFactory) << c.name;
        EXPECT_TRUE(InTypeList(c.record)) << c.name << " is linked in g_TypeList";
    }
}

TEST(TypeRegistry, FactoriesMakeObjectsThatAnswerTheirRecord) {
    for (TypeRecord* record : {Type::StaticType(), TypeRef::StaticType(), List::StaticType()}) {
        Type* object = record->factory();
        ASSERT_NE(object, nullptr) << record->name;
        EXPECT_EQ(object->GetType(), record) << record->name;
        delete object;
    }
    // The factory returns a Type pointer, so it is cast back to reach the fields that must start
    // at these values.
    TypeRef* ref = static_cast<TypeRef*>(TypeRef::StaticType()->factory());
    EXPECT_EQ(ref->object, nullptr) << "a zeroed TypeRef";
    EXPECT_EQ(ref->next, nullptr);
    EXPECT_EQ(ref->owns, 0);
    delete ref;
    List* list = static_cast<List*>(List::StaticType()->factory());
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->cursorIndex, -1);
    delete list;
}

TEST(TypeRegistry, IsKindOfCountsParentSteps) {
    // These records live on the stack and the list links them in place, so all four must be
    // unregistered before the test returns, or g_TypeList would keep pointers to dead memory.
    TypeRecord root{}, list{}, stack{}, mode{};
    RegisterType(&root, "Root", nullptr, nullptr);
    RegisterType(&list, "ListLike", nullptr, &root);
    RegisterType(&stack, "StackLike", nullptr, &list);
    RegisterType(&mode, "ModeLike", nullptr, &root);

    // The result is the number of parent steps plus one, which keeps 0 free for unrelated: stack
    // to list to root is two steps, hence 3.
    EXPECT_EQ(stack.IsKindOf(&stack), 1) << "a record against itself";
    EXPECT_EQ(stack.IsKindOf(&list), 2) << "one parent step";
    EXPECT_EQ(stack.IsKindOf(&root), 3) << "two parent steps";
    EXPECT_EQ(stack.IsKindOf(&mode), 0) << "a sibling branch is unrelated";
    EXPECT_EQ(root.IsKindOf(&stack), 0) << "a parent is not a kind of its child";

    EXPECT_EQ(g_TypeList, &mode) << "records are linked at the head";
    EXPECT_EQ(mode.next, &stack);

    UnregisterType(&stack);  // inner record
    EXPECT_FALSE(InTypeList(&stack));
    EXPECT_EQ(mode.next, &list) << "the list links around an inner record";
    UnregisterType(&mode);  // head record
    EXPECT_FALSE(InTypeList(&mode));
    UnregisterType(&mode);  // not in the list any more: nothing happens
    UnregisterType(&list);
    UnregisterType(&root);
    EXPECT_TRUE(InTypeList(List::StaticType())) << "other records stay";
}

TEST(TypeRegistry, ListDerivesFromType) {
    EXPECT_EQ(List::StaticType()->IsKindOf(Type::StaticType()), 2);
    EXPECT_EQ(List::StaticType()->IsKindOf(TypeRef::StaticType()), 0);
}

}  // namespace
