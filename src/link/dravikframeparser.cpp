#include "dravikframeparser.h"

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
    window = QByteArray();
    // Reserved, so that emptying it between frames keeps its memory.
    window.reserve(256);
    windowStart = 0;
    huntPos = 0;
    huntState = 0;
    frames.clear();
    completed.clear();
}

int DravikFrameParser::rxState() const
{
    if (txtMode)
        return TextState;
    return frames.isEmpty() ? huntState : frames.first().state;
}

bool DravikFrameParser::inFrame() const
{
    return !txtMode && (!frames.isEmpty() || huntState != 0);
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
    // The frames waiting for more bytes are given up; what came after the newest of them is searched now, and
    // what that starts is given up in turn, since nothing more is coming to finish it.
    while (!frames.isEmpty()) {
        frames.clear();
        huntState = 0;
        hunt();
    }
    huntState = 0;
    trimWindow();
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

void DravikFrameParser::learn(const Frame& f)
{
    int& largest = f.type == 'C' ? largestReply : largestBlock;
    largest = qMax(largest, f.size);
}

void DravikFrameParser::complete(int index, qint64 lastPos)
{
    const Frame& f = frames.at(index);
    Item item;
    const int first = int(f.start - windowStart);
    if (f.type == 'C') {
        item.event = BinaryReply;
        item.reply.cmd = uint8_t(window.at(first + 2));
        item.reply.seqId = uint16_t(uint8_t(window.at(first + 3)) | (uint8_t(window.at(first + 4)) << 8));
        item.reply.data = window.mid(first + 5, f.length - 3);
    } else {
        item.event = Telemetry;
        item.telemetry.rows = f.rows;
        item.telemetry.cols = f.cols;
        item.telemetry.data = window.mid(first + 3, f.size);
    }
    learn(f);
    completed.push_back(std::move(item));
    // Frames begun inside it are its payload. Those begun before it were most likely noise; they are kept to
    // their end all the same, only to learn their size should one pass: a good block whose payload happens to
    // hold a whole frame is then not searched again, nor cut again the same way.
    frames.resize(index);
    for (Frame& outer : frames)
        outer.cut = true;
    huntPos = lastPos + 1;
    huntState = 0;
}

void DravikFrameParser::hunt()
{
    const qint64 end = windowEnd();
    while (huntPos < end) {
        if (!frames.isEmpty() && !frames.last().searched)
            return;
        const qint64 pos = huntPos++;
        const uint8_t b = at(pos);
        switch (huntState) {
        case 0:
            if (b == 'Z')
                huntState = 1;
            continue;
        case 1:
            // The byte is not re-examined as a first start byte: "ZZt" does not synchronise.
            huntState = b == 't' ? 2 : 0;
            continue;
        default:
            huntState = 0;
            if (b != 'C' && b != 'T')
                continue;
            break;
        }
        // A frame starts here: it takes the bytes that have already come after its type byte.
        Frame f;
        f.start = pos;
        f.type = b;
        Step step = Step::More;
        qint64 q = pos + 1;
        for (; q < end && step == Step::More; ++q)
            step = take(f, at(q));
        if (step == Step::Failed)
            continue;
        frames.append(f);
        if (step == Step::Complete)
            complete(frames.size() - 1, q - 1);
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

void DravikFrameParser::trimWindow()
{
    const qint64 keep = frames.isEmpty() ? huntPos : qMin(huntPos, frames.first().start);
    const qint64 dead = keep - windowStart;
    if (dead <= 0)
        return;
    if (dead == window.size()) {
        // The usual case between frames: start afresh without giving the memory back.
        window.resize(0);
    } else if (dead < 4096 || dead < window.size() / 2) {
        // Moving the live bytes down costs less the rarer it is.
        return;
    } else {
        window.remove(0, int(dead));
    }
    windowStart = keep;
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

    window.append(char(b));
    const qint64 pos = windowEnd() - 1;
    for (int i = 0; i < frames.size(); ++i) {
        const Step step = take(frames[i], b);
        if (step == Step::Complete && !frames[i].cut) {
            complete(i, pos);
            break;
        }
        if (step == Step::Complete)
            learn(frames[i]);
        if (step != Step::More)
            frames.remove(i--);
    }
    hunt();
    trimWindow();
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
