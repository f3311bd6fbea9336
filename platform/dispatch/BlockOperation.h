#pragma once

#include "platform/dispatch/Operation.h"

#include <functional>
#include <memory>

namespace platform {

// A synchronous operation that runs one function. The function runs on the
// thread that starts the operation; it is not run when the operation was
// cancelled before it started (read isCancelled() inside it for later cancels).
class BlockOperation : public Operation {
public:
    using Block = std::function<void()>;

    explicit BlockOperation(Block block);
    static std::shared_ptr<BlockOperation> create(Block block);

protected:
    void main() override;

private:
    Block m_block;
};

} // namespace platform
