// Parameters shown as spinner rows, declared once for the block and the rollout: a class lists its
// spinners in one table whose rows give both the block's entries and the rollout's controls.
#pragma once
#include <initializer_list>
#include <string_view>
#include <vector>
#include <iparamb2.h>

namespace Quenra {

// An animatable number with a spinner: its block entry (id, internal and display names, default,
// range) and its rollout row (edit box `edit`, the spinner edit + 1 carrying the label).
struct SpinnerParam {
    ParamID id;
    std::string_view name;
    std::string_view local;
    bool integer;
    float def, lo, hi;
    int edit;
    const wchar_t* label;
};

inline ParamDef spinnerDef(const SpinnerParam& p) {
    if (p.integer)
        return PInt(p.id, p.name, P_ANIMATABLE)
            .local(p.local)
            .def(int(p.def))
            .range(int(p.lo), int(p.hi))
            .spinner(EDITTYPE_INT, p.edit, p.edit + 1);
    return PFloat(p.id, p.name, P_ANIMATABLE)
        .local(p.local)
        .def(p.def)
        .range(p.lo, p.hi)
        .spinner(EDITTYPE_FLOAT, p.edit, p.edit + 1);
}

// The rollout items of spinner rows in order, within group box `group` (0: none).
inline std::vector<DlgItem> spinnerItems(std::initializer_list<SpinnerParam> rows, int group = 0) {
    std::vector<DlgItem> items;
    for (const SpinnerParam& r : rows) {
        items.push_back({r.edit, CtrlKind::Edit, L"", L"", group});
        items.push_back({r.edit + 1, CtrlKind::Spinner, r.label, L"", group});
    }
    return items;
}

// A group box titled `title`, then its spinner rows.
inline std::vector<DlgItem> spinnerGroup(int group, const wchar_t* title,
                                         std::initializer_list<SpinnerParam> rows) {
    std::vector<DlgItem> items{{group, CtrlKind::Group, title}};
    for (DlgItem& item : spinnerItems(rows, group))
        items.push_back(std::move(item));
    return items;
}

// The items of a template from its parts, in order.
inline std::vector<DlgItem> dialogItems(std::initializer_list<std::vector<DlgItem>> parts) {
    std::vector<DlgItem> items;
    for (const std::vector<DlgItem>& part : parts)
        items.insert(items.end(), part.begin(), part.end());
    return items;
}

} // namespace Quenra
