#pragma once

// A copy of the list without the elements for which `shouldDrop` answers true,
// in their order. Works with any list type that has push_back (QList, QVariantList,
// QStringList, std::vector).
template <typename List, typename Predicate>
List filteredArrayUsingBlock(const List& list, Predicate shouldDrop)
{
    List kept;
    for (const auto& element : list) {
        if (!shouldDrop(element))
            kept.push_back(element);
    }
    return kept;
}
