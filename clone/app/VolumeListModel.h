#pragma once

#include "clone/app/VolumeRules.h"

#include <QAbstractListModel>
#include <QIcon>

#include <vector>

namespace qvclone::app {

// The volumes a sheet offers, shown as drive icons of the icon theme with
// their names below.
class VolumeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The theme's drive icon, with the style's own where the theme has none.
    static QIcon driveIcon();

    void setVolumes(std::vector<VolumeFacts> volumes);
    const std::vector<VolumeFacts>& volumes() const { return volumes_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<VolumeFacts> volumes_;
};

} // namespace qvclone::app
