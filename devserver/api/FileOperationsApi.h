#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The single-request operations on the file space: delete (plain, folder
// contents, to the trash, by delete type), restore from the trash, folders,
// existence, modification time, rename, checksums, symbolic links and the
// deleted-in-backup mark.
class FileOperationsApi {
public:
    static void install(ApiRouter& router);

private:
    static void remove(ApiCall& call);
    static void removeByType(ApiCall& call, const std::string& type);
    static void restore(ApiCall& call);
    static void makeDirectory(ApiCall& call);
    static void fileExists(ApiCall& call);
    static void setAttributes(ApiCall& call);
    static void rename(ApiCall& call);
    static void checksum(ApiCall& call, ServerContext& context, bool sha1);
    static void createSymlink(ApiCall& call);
    static void readSymlink(ApiCall& call);
    static void setDeletedMark(ApiCall& call, bool marked);
};

} // namespace devserver
