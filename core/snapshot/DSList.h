#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// An ordered list of opaque values that may own them. With a free callback set, destroying the
// list frees every non-null value through it; a copy passes every value through the copy
// callback. The snapshot engine keeps its pattern lists, path components and flat node lists
// in DSLists. Not synchronised: one thread at a time.
struct DSList {
    using FreeCallback = void (*)(void* value);
    using CopyCallback = void* (*)(void* value);

    std::vector<void*> values;
    FreeCallback freeCallback = nullptr;
    CopyCallback copyCallback = nullptr;
};

struct DSListIterator {
    uint64_t index = 0;
    const DSList* list = nullptr;
};

// Orders two values: negative, zero or positive, as qsort_r's comparison on glibc.
using DSListCompareFunction = int (*)(const void* a, const void* b, void* context);

DSList* DSListCreate();
void DSListDestroy(DSList* list);
void DSListSetFreeCallback(DSList* list, DSList::FreeCallback callback);
void DSListAppendValue(DSList* list, void* value);
// Removes the first occurrence of the value; a value that is not in the list changes nothing.
void DSListRemoveValue(DSList* list, void* value);
uint64_t DSListGetCount(const DSList* list);

DSListIterator* DSListIteratorCreate(const DSList* list);
bool DSListIteratorHasNext(const DSListIterator* iterator);
void* DSListIteratorNext(DSListIterator* iterator);
void DSListIteratorDestroy(DSListIterator* iterator);

// Sorts the values with the comparison; null values sort after every other value.
void DSListSort(DSList* list, DSListCompareFunction compare, void* context);
// A new list with the same values in the same order, each passed through the copy callback when
// one is set; the copy keeps the copy callback and has no free callback. A null list gives null.
DSList* DSListCopy(const DSList* list);

struct DSListDeleter {
    void operator()(DSList* list) const { DSListDestroy(list); }
};
using DSListPtr = std::unique_ptr<DSList, DSListDeleter>;
