#include "core/sync/QVPlaceHoldingOperation.h"

#include <utility>

QVPlaceHoldingOperation::Hold::Hold(std::weak_ptr<QVPlaceHoldingOperation> holder) : m_holder(std::move(holder)) {}

QVPlaceHoldingOperation::Hold::~Hold()
{
    release();
}

void QVPlaceHoldingOperation::Hold::release()
{
    std::weak_ptr<QVPlaceHoldingOperation> holder;
    {
        const std::lock_guard lock(m_mutex);
        holder.swap(m_holder);
    }
    if (const auto operation = holder.lock())
        operation->finish();
}

std::shared_ptr<QVPlaceHoldingOperation> QVPlaceHoldingOperation::create(Block block)
{
    return std::make_shared<QVPlaceHoldingOperation>(std::move(block));
}

QVPlaceHoldingOperation::QVPlaceHoldingOperation(Block block)
    : platform::Operation(Kind::Asynchronous), m_block(std::move(block))
{
}

void QVPlaceHoldingOperation::main()
{
    // Dropped once run, as a block operation drops its block: what the work
    // captured goes with the work. The hold ends the operation when the work
    // kept no copy of it.
    const Block block = std::exchange(m_block, nullptr);
    const auto hold = std::make_shared<Hold>(
        std::static_pointer_cast<QVPlaceHoldingOperation>(shared_from_this()));
    if (block)
        block(hold);
}
