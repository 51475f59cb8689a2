#include "dravikframeparser.h"

#include <algorithm>

bool DravikFrameParser::setTextMode()
{
    if (txtMode)
        return false;
    txtMode = true;
    rxData = RxStateData();
    resetBinary();
    return true;
}

bool DravikFrameParser::setBinaryMode()
{
    if (!txtMode)
        return false;
    // The text gathered so far stays until the next switch to text mode.
    txtMode = false;
    resetBinary();
    return true;
}

void DravikFrameParser::resetBinary()
{
    received = 0;
    huntState = 0;
    lastPassed = -1;
    deliveredStart = -1;
    frames.clear();
    frames.reserve(MaxOpenFrames);
    waiting.clear();
    completed.clear();
}

int DravikFrameParser::rxState() const
{
    if (txtMode)
        return TextState;
    return frames.empty() ? huntState : frames.front().state;
}

bool DravikFrameParser::inFrame() const
{
    return !txtMode && (!frames.empty() || !waiting.empty() || huntState != 0);
}

int DravikFrameParser::heldBytes() const
{
    if (txtMode)
        return 0;
    qint64 oldest = received;
    if (!frames.empty())
        oldest = frames.front().start;
    for (const Frame& w : waiting)
        oldest = qMin(oldest, w.start);
    return int(received - oldest) + int((frames.size() + waiting.size()) * sizeof(Frame));
}

qint64 DravikFrameParser::stallLimitMs(int baudRate, int bitsPerByte)
{
    if (baudRate <= 0 || bitsPerByte <= 0)
        return MinStallMs;
    const qint64 bits = qint64(StallByteTimes) * bitsPerByte * 1000;
    return qMax(MinStallMs, (bits + baudRate - 1) / baudRate);
}

bool DravikFrameParser::idle(qint64 quietMs)
{
    if (!inFrame() || quietMs < stallMs)
        return false;
    // Nothing more is coming to finish the frames open: they are given up, and the frames that passed while one
    // of them held them back go out.
    frames.clear();
    huntState = 0;
    release();
    return true;
}

DravikFrameParser::Step DravikFrameParser::Frame::take(uint8_t b)
{
    if (state >= 3 && state <= 9)
        ck.add(b);

    switch (state) {
    case 3:
        if (type == 'C') {
            // A reply must hold at least its code and sequence id; a shorter length could never complete.
            if (b < 3)
                return Step::Failed;
            length = b;
            size = b;
            state = 4;
        } else {
            if (b == 0)
                return Step::Failed;
            rows = b;
            state = 8;
        }
        return Step::More;
    case 4:
    case 5:
        ++count;
        ++state;
        return Step::More;
    case 6:
    case 7:
        ++count;
        state = count == length ? 10 : 7;
        return Step::More;
    case 8:
        cols = b;
        size = rows * cols * 4;
        if (size > MaxTelemetryPayload)
            return Step::Failed;
        // No columns: no payload follows, only the checksum; the block still carries its rows.
        state = size == 0 ? 10 : 9;
        return Step::More;
    case 9:
        ++count;
        if (count == size)
            state = 10;
        return Step::More;
    case 10:
        if (b != ck.ck_a)
            return Step::Failed;
        state = 11;
        return Step::More;
    case 11:
        return b == ck.ck_b ? Step::Complete : Step::Failed;
    default:
        return Step::Failed;
    }
}

DravikFrameParser::Step DravikFrameParser::take(Frame& f, uint8_t b) const
{
    const Step step = f.take(b);
    if (step == Step::More && !f.judged && f.size >= 0) {
        f.judged = true;
        f.searched = f.size > (f.type == 'C' ? largestReply : largestBlock);
    }
    return step;
}

void DravikFrameParser::learn(const Frame& f)
{
    int& largest = f.type == 'C' ? largestReply : largestBlock;
    largest = qMax(largest, f.size);
}

QByteArray DravikFrameParser::bytes(qint64 pos, int n) const
{
    const int from = int(size_t(pos) & (RingBytes - 1));
    const int first = qMin(n, RingBytes - from);
    QByteArray out(ring.data() + from, first);
    out.append(ring.data(), n - first);
    return out;
}

bool DravikFrameParser::heldBack(qint64 start) const
{
    for (const Frame& f : frames) {
        if (f.start >= start)
            break;
        // One whose header is not complete yet counts as not searched.
        if (!f.cut && !f.searched)
            return true;
    }
    return false;
}

void DravikFrameParser::deliver(const Frame& f)
{
    Item item;
    if (f.type == 'C') {
        item.event = BinaryReply;
        item.reply.cmd = at(f.start + 2);
        item.reply.seqId = uint16_t(at(f.start + 3) | (at(f.start + 4) << 8));
        item.reply.data = bytes(f.start + 5, f.length - 3);
    } else {
        item.event = Telemetry;
        item.telemetry.rows = f.rows;
        item.telemetry.cols = f.cols;
        item.telemetry.data = bytes(f.start + 3, f.size);
    }
    learn(f);
    deliveredStart = f.start;
    completed.push_back(std::move(item));
    // Frames begun inside it are its payload. Those begun before it were most likely noise; they are kept to
    // their end all the same, only to learn their size should one pass: a good block whose payload happens to
    // hold a whole frame is then not searched again, nor cut again the same way.
    frames.erase(std::remove_if(frames.begin(), frames.end(), [&](const Frame& o) { return f.holds(o); }),
                 frames.end());
    for (Frame& outer : frames) {
        if (outer.start < f.start)
            outer.cut = true;
    }
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const Frame& o) { return f.holds(o); }),
                  waiting.end());
}

bool DravikFrameParser::passed(const Frame& f)
{
    lastPassed = f.end;
    if (!heldBack(f.start)) {
        deliver(f);
        return true;
    }
    if (waiting.size() >= size_t(MaxWaitingFrames))
        waiting.erase(waiting.begin());
    // Kept in the order of their starts, which is the order they go out in.
    waiting.insert(std::upper_bound(waiting.begin(), waiting.end(), f,
                                    [](const Frame& a, const Frame& b) { return a.start < b.start; }),
                   f);
    // Three frames back to back, each starting on the byte after the one before: the stream goes on there, and
    // the frame that holds them back is noise. One or two could still be a value repeated in the rows of a block.
    qint64 first = f.start;
    for (int link = 0; link < StreamFrames - 1 && first >= 0; ++link) {
        const auto before =
            std::find_if(waiting.begin(), waiting.end(), [&](const Frame& w) { return w.end + 3 == first; });
        first = before == waiting.end() ? -1 : before->start;
    }
    if (first >= 0) {
        for (Frame& outer : frames) {
            if (outer.start < first && !outer.searched)
                outer.cut = true;
        }
        release();
    }
    return deliveredStart == f.start;
}

void DravikFrameParser::release()
{
    while (!waiting.empty()) {
        const Frame f = waiting.front();
        if (heldBack(f.start))
            return;
        waiting.erase(waiting.begin());
        // A searched frame that something inside it passed before its end is noise, as when both come live.
        const bool cut = f.searched && std::any_of(waiting.begin(), waiting.end(),
                                                   [&](const Frame& w) { return f.holds(w) && w.end < f.end; });
        if (cut)
            learn(f);
        else
            deliver(f);
    }
}

bool DravikFrameParser::makeRoom()
{
    auto victim = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.cut; });
    if (victim == frames.end()) {
        const auto oldest = frames.begin();
        victim = std::find_if(oldest + 1, frames.end(), [](const Frame& f) { return !f.anchored; });
    }
    if (victim == frames.end())
        return false;
    const bool holding = !victim->cut && !victim->searched;
    frames.erase(victim);
    if (holding)
        release();
    return true;
}

void DravikFrameParser::open(uint8_t type, qint64 pos)
{
    if (frames.size() >= size_t(MaxOpenFrames) && !makeRoom())
        return;
    Frame f;
    f.start = pos;
    f.type = type;
    f.anchored = pos == lastPassed + 3;
    frames.push_back(f);
}

void DravikFrameParser::hunt(uint8_t b, qint64 pos)
{
    switch (huntState) {
    case 0:
        if (b == 'Z')
            huntState = 1;
        return;
    case 1:
        // The byte is not re-examined as a first start byte: "ZZt" does not synchronise.
        huntState = b == 't' ? 2 : 0;
        return;
    default:
        huntState = 0;
        if (b == 'C' || b == 'T')
            open(b, pos);
        return;
    }
}

DravikFrameParser::Event DravikFrameParser::takeEvent()
{
    if (completed.empty())
        return None;
    Item& item = completed.front();
    if (item.event == BinaryReply)
        reply = std::move(item.reply);
    else
        telemetry = std::move(item.telemetry);
    const Event ev = item.event;
    completed.pop_front();
    return ev;
}

DravikFrameParser::Event DravikFrameParser::feed(uint8_t b)
{
    if (txtMode)
        return feedText(b);

    // Taken on the first binary byte: a link that stays in text mode never needs it.
    if (ring.empty())
        ring.resize(RingBytes);
    const qint64 pos = received++;
    ring[size_t(pos) & (RingBytes - 1)] = char(b);
    bool freed = false;
    size_t kept = 0;
    for (Frame& f : frames) {
        const Step step = take(f, b);
        if (step == Step::Failed) {
            freed = freed || (!f.cut && !f.searched);
            continue;
        }
        if (step == Step::Complete)
            f.end = pos;
        if (&frames[kept] != &f)
            frames[kept] = f;
        ++kept;
    }
    frames.resize(kept);
    // What waited on a frame that failed here began before anything that passes here, so it goes out first.
    if (freed && !waiting.empty())
        release();
    // Oldest first: one that goes out takes those begun inside it with it, as they all end here.
    bool took = false;
    for (auto f = frames.begin(); f != frames.end();) {
        if (f->end != pos) {
            ++f;
            continue;
        }
        const Frame done = *f;
        frames.erase(f);
        if (done.cut) {
            lastPassed = pos;
            learn(done);
        } else {
            took = true;
            if (passed(done))
                break;
        }
        // Passing may have dropped or cut frames: look again from the oldest.
        f = frames.begin();
    }
    if (took)
        // The hunt resumes after it, as if it had been taken: should it wait and go out later, what follows it
        // has been hunted the same way.
        huntState = 0;
    else
        hunt(b, pos);
    return takeEvent();
}

DravikFrameParser::Event DravikFrameParser::takeLine()
{
    line = rxData.textLine.trimmed();
    rxData.textLine.clear();
    return TextLine;
}

DravikFrameParser::Event DravikFrameParser::feedText(uint8_t b)
{
    QString& text = rxData.textLine;
    if ((b >= 0x20 && b <= 0x7E) || b == '\r') {
        text.append(QLatin1Char(char(b)));
        if (text.size() >= MaxLine)
            return takeLine();
        return None;
    }
    if (b == '\n') {
        if (!text.endsWith(QLatin1Char('\r')) && text.size() <= LongLine)
            return None;
        if (text.size() > 4)
            return takeLine();
        // The counted CR makes "abc\r" four characters: such short lines are never delivered.
        const bool ends = text.indexOf(QLatin1Char('\r')) == 0 || text == QLatin1String("> \r");
        text.clear();
        return ends ? TextEnd : None;
    }
    // Escape and other control bytes are dropped; only an over-long line is flushed by them.
    if (text.size() > LongLine)
        return takeLine();
    return None;
}
