#include "platform/dispatch/BlockOperation.h"

namespace platform {

BlockOperation::BlockOperation(Block block) : m_block(std::move(block)) {}

std::shared_ptr<BlockOperation> BlockOperation::create(Block block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::main()
{
    // Dropped once run, so whatever the block captured (often the operation's
    // owner) is released with the work, not with the operation.
    const Block block = std::move(m_block);
    m_block = nullptr;
    if (block)
        block();
}

} // namespace platform
