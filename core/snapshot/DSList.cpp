/*
 * Implements the list as a vector of raw pointers with optional callbacks for freeing and copying.
 * An iterator is a separate allocation holding an index and the list's address, so it needs its
 * own destroy call and must not be used after the list is gone.
 */
#include "core/snapshot/DSList.h"

#include <algorithm>

DSList* DSListCreate()
{
    return new DSList;
}

void DSListDestroy(DSList* list)
{
    if (!list)
        return;
    if (list->freeCallback) {
        for (void* value : list->values) {
            if (value)
                list->freeCallback(value);
        }
    }
    delete list;
}

void DSListSetFreeCallback(DSList* list, DSList::FreeCallback callback)
{
    list->freeCallback = callback;
}

void DSListAppendValue(DSList* list, void* value)
{
    list->values.push_back(value);
}

// The free callback is not called: a removed value is the caller's to free.
void DSListRemoveValue(DSList* list, void* value)
{
    auto found = std::find(list->values.begin(), list->values.end(), value);
    if (found != list->values.end())
        list->values.erase(found);
}

uint64_t DSListGetCount(const DSList* list)
{
    return list ? list->values.size() : 0;
}

// A null list is accepted and gives an iterator with nothing to visit.
DSListIterator* DSListIteratorCreate(const DSList* list)
{
    return new DSListIterator{0, list};
}

bool DSListIteratorHasNext(const DSListIterator* iterator)
{
    return iterator->list && iterator->index < iterator->list->values.size();
}

// Does no bounds check, so DSListIteratorHasNext must have returned true just before.
void* DSListIteratorNext(DSListIterator* iterator)
{
    return iterator->list->values[iterator->index++];
}

void DSListIteratorDestroy(DSListIterator* iterator)
{
    delete iterator;
}

void DSListSort(DSList* list, DSListCompareFunction compare, void* context)
{
    // The comparison never sees null, and two nulls count as equal: {null, B, A} becomes {A, B,
    // null}. Equal values keep their order.
    std::stable_sort(list->values.begin(), list->values.end(), [&](const void* a, const void* b) {
        if (!a || !b)
            return a && !b;
        return compare(a, b, context) < 0;
    });
}

DSList* DSListCopy(const DSList* list)
{
    if (!list)
        return nullptr;
    DSList* copy = DSListCreate();
    // The free callback stays unset because, without a copy callback, both lists hold the same
    // pointers and would free them twice.
    copy->copyCallback = list->copyCallback;
    copy->values.reserve(list->values.size());
    // Null values go through the copy callback too, so it must accept them.
    for (void* value : list->values)
        copy->values.push_back(list->copyCallback ? list->copyCallback(value) : value);
    return copy;
}
