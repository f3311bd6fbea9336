/*
 * Turns macros supplied by the build into QStrings, one function per macro, with no shared state
 * and no required order of calls. QStringLiteral needs a string literal, so each macro must expand
 * to quoted text; a missing macro stops compilation at the #error checks.
 */
#include "app/coordinator/BuildInfo.h"

#if !defined(QV_SHORT_VERSION) || !defined(QV_BUILD_NUMBER) || !defined(QV_CLONE_BUILD_NUMBER)
#error "the build must define QV_SHORT_VERSION, QV_BUILD_NUMBER and QV_CLONE_BUILD_NUMBER"
#endif
#if !defined(QV_INSTALL_BINDIR) || !defined(QV_INSTALL_LIBEXECDIR) || !defined(QV_INSTALL_DATADIR)
#error "the build must define QV_INSTALL_BINDIR, QV_INSTALL_LIBEXECDIR and QV_INSTALL_DATADIR"
#endif

namespace buildinfo {

QString shortVersion() { return QStringLiteral(QV_SHORT_VERSION); }
QString bundleVersion() { return QStringLiteral(QV_BUILD_NUMBER); }
QString cloneVersion() { return QStringLiteral(QV_CLONE_BUILD_NUMBER); }
QString relativeBinDirectory() { return QStringLiteral(QV_INSTALL_BINDIR); }
QString relativeLibexecDirectory() { return QStringLiteral(QV_INSTALL_LIBEXECDIR); }
QString relativeDataDirectory() { return QStringLiteral(QV_INSTALL_DATADIR); }

} // namespace buildinfo
