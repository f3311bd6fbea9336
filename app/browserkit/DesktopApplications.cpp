// The desktop's default applications through GIO. GLib's headers name a
// struct member "signals", which Qt defines as a keyword: they come first.
#include <gio/gio.h>

#include "app/browserkit/ApplicationGrouping.h"

#include <QMimeDatabase>

#include <memory>

namespace browserkit::applications {

namespace {
// Releases the reference that GIO hands to the caller. unique_ptr doesn't call its deleter for
// null, so g_object_unref never sees one.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FreeText {
    void operator()(gchar* text) const { g_free(text); }
};
} // namespace

// Maps the file name to a MIME type by its extension, then asks GIO for that type's default
// application. Gives nothing when either step finds no match.
std::optional<Application> desktopApplicationFor(const QString& fileName)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // The default type means that the extension is unknown. Asking for its handler would group
    // unrelated files under one application.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    const QByteArray typeName = type.name().toUtf8();
    std::unique_ptr<GAppInfo, ObjectUnref> info(g_app_info_get_default_for_type(typeName.constData(), FALSE));
    if (!info)
        return std::nullopt;
    Application application;
    // GIO may have no id for an application, so its name then serves as the grouping key.
    const char* id = g_app_info_get_id(info.get());
    application.id = QString::fromUtf8(id ? id : g_app_info_get_name(info.get()));
    application.name = QString::fromUtf8(g_app_info_get_display_name(info.get()));
    // The icon is borrowed from info and must not be released here, unlike the text made from it.
    // An icon that can't be written as text gives null, which leaves iconName empty.
    if (GIcon* icon = g_app_info_get_icon(info.get())) {
        std::unique_ptr<gchar, FreeText> text(g_icon_to_string(icon));
        if (text)
            application.iconName = QString::fromUtf8(text.get());
    }
    if (application.id.isEmpty())
        return std::nullopt;
    return application;
}

} // namespace browserkit::applications
