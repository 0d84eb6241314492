#include "serve_session.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "core/errors.h"
#include "core/message_conversion.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using socketcand::formatError;
using socketcand::Request;

constexpr std::size_t kReadBatch = 64;
constexpr std::size_t kReceiveChunk = 4096;
// Answers wait for a client that does not read them; past this much, its messages are not read
// either, so a flood of bad lines holds its sender back rather than filling memory.
constexpr std::size_t kMaxWaitingReplies = std::size_t{16} * 1024;
// What may wait in all: the answers to one chunk of messages read below the bound above fit in
// it. An answer that does not fit is dropped and counted, as a frame that does not fit is.
constexpr std::size_t kMaxQueuedReplies = std::size_t{256} * 1024;
// How often the session looks whether it should stop when nothing else wakes it.
constexpr int kWatchMs = 200;

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

ServeSession::ServeSession(const ServeSettings& settings, net::Socket socket, std::string peer)
    : m_settings(settings),
      m_socket(std::move(socket)),
      m_peer(std::move(peer)),
      m_frames(settings.queueBytes) {}

ServeSession::~ServeSession() {
  m_stop = true;
  if (m_netReader.joinable()) {
    (*m_channel)->CanBreakcanRead();
    m_netReader.join();
  }
}

void ServeSession::stop() {
  m_stop = true;
  m_waker.wake();
}

void ServeSession::reply(std::string_view message) {
  if (m_replies.size() + message.size() > kMaxQueuedReplies) {
    ++m_counts.droppedAnswers;
    return;
  }
  m_replies += message;
}

ClientCounts ServeSession::run() {
  reply(socketcand::kHi);
  const auto openBy = std::chrono::steady_clock::now() + m_settings.openWithin;
  std::vector<char> buffer(kReceiveChunk);
  std::vector<socketcand::MessageReader::Item> items;
  bool cutMidMessage = false;
  while (!m_stop) {
    if (m_sending.empty()) {
      m_sending.swap(m_replies);
      m_sending += m_frames.take();
      m_statisticsWaiting = false;
    }
    if (!flush()) {
      break;
    }
    net::Watch watches[2] = {
        {m_socket.fd(), m_replies.size() < kMaxWaitingReplies, !m_sending.empty()},
        {m_waker.fd(), true, false},
    };
    const auto now = std::chrono::steady_clock::now();
    if (m_mode == Mode::Closed && now >= openBy) {
      sendAway();
      break;
    }
    auto due = m_mode == Mode::Closed ? openBy : now + std::chrono::milliseconds(kWatchMs);
    if (m_statisticsMs != 0) {
      due = std::min(due, m_nextStatistics);
    }
    const int timeoutMs = static_cast<int>(std::clamp<int64_t>(
        std::chrono::ceil<std::chrono::milliseconds>(due - now).count(), 0, kWatchMs));
    net::waitFor(watches, 2, timeoutMs);
    if (watches[1].readable) {
      m_waker.drain();
    }
    if (watches[0].readable) {
      const net::Transfer got = net::receiveSome(m_socket, buffer.data(), buffer.size());
      if (got.closed) {
        cutMidMessage = m_reader.midMessage();
        break;
      }
      items.clear();
      m_reader.feed(std::string_view(buffer.data(), got.bytes), items);
      for (const auto& item : items) {
        handle(item);
      }
    }
    if (m_statisticsMs != 0 && std::chrono::steady_clock::now() >= m_nextStatistics) {
      sendStatistics();
    }
  }
  m_stop = true;
  if (m_netReader.joinable()) {
    (*m_channel)->CanBreakcanRead();
    m_netReader.join();
  }
  m_counts.toClient = m_delivered.frames();
  m_counts.remoteToClient = m_delivered.remoteFrames();
  m_counts.notCarried = m_notCarried.load();
  m_counts.lost = m_frames.lost();
  if (cutMidMessage) {
    std::fprintf(stderr, "velcan serve: %s left in the middle of a message, which is dropped\n",
                 m_peer.c_str());
  }
  return m_counts;
}

// Tells a client that opened no bus in time why it is left, as far as its socket takes it now.
void ServeSession::sendAway() {
  const auto seconds = std::chrono::duration<double>(m_settings.openWithin).count();
  char text[64];
  std::snprintf(text, sizeof text, "no bus opened within %g s", seconds);
  reply(formatError(text));
  m_sending += m_replies;
  m_replies.clear();
  flush();
  std::fprintf(stderr, "velcan serve: %s opened no bus within %g s, sent away\n", m_peer.c_str(),
               seconds);
}

bool ServeSession::flush() {
  if (m_sending.empty()) {
    return true;
  }
  const net::Transfer sent = net::sendSome(m_socket, m_sending);
  if (sent.closed) {
    return false;
  }
  m_delivered.sent(m_sending, sent.bytes);
  m_sending.erase(0, sent.bytes);
  return true;
}

void ServeSession::handle(const socketcand::MessageReader::Item& item) {
  if (!item.ok) {
    ++m_counts.badMessages;
    reply(formatError(item.text));
    return;
  }
  try {
    handleRequest(socketcand::parseRequest(item.text));
  } catch (const socketcand::ProtocolError& error) {
    ++m_counts.badMessages;
    reply(formatError(error.what()));
  }
}

void ServeSession::handleRequest(const Request& request) {
  const Mode mode = m_mode.load();
  if (request.kind == Request::Kind::Echo) {
    reply("< echo >");
    return;
  }
  if (request.kind == Request::Kind::Open) {
    open(request.bus);
    return;
  }
  if (mode == Mode::Closed) {
    ++m_counts.badMessages;
    reply(formatError("no bus is open (open BUS first)"));
    return;
  }
  switch (request.kind) {
    case Request::Kind::RawMode:
    case Request::Kind::ControlMode:
    case Request::Kind::BcmMode:
      m_mode = request.kind == Request::Kind::RawMode       ? Mode::Raw
               : request.kind == Request::Kind::ControlMode ? Mode::Control
                                                            : Mode::Bcm;
      if (m_mode != Mode::Control) {
        m_statisticsMs = 0;
      }
      reply(socketcand::kOk);
      break;
    case Request::Kind::Send:
      sendFrame(request.frame);
      break;
    case Request::Kind::Statistics:
      if (mode != Mode::Control) {
        ++m_counts.badMessages;
        reply(formatError("statistics are given in control mode only"));
        break;
      }
      m_statisticsMs = request.intervalMs;
      m_nextStatistics = std::chrono::steady_clock::now();
      break;
    case Request::Kind::Open:
    case Request::Kind::Echo:
      break;
  }
}

void ServeSession::open(const std::string& bus) {
  if (m_mode != Mode::Closed) {
    ++m_counts.badMessages;
    reply(formatError("a bus is open already"));
    return;
  }
  const auto served =
      std::find_if(m_settings.nets.begin(), m_settings.nets.end(), [&](const ServedNet& candidate) {
        return bus == candidate.logName || sameName(bus, candidate.longName);
      });
  if (served == m_settings.nets.end()) {
    std::string names;
    for (const ServedNet& candidate : m_settings.nets) {
      names += (names.empty() ? "" : ", ") + candidate.logName;
    }
    ++m_counts.badMessages;
    reply(formatError("no bus '" + bus + "' here; buses: " + names));
    return;
  }
  try {
    m_channel.emplace();
    (*m_channel).open(served->net, m_settings.open);
    // The driver's stamp of each frame, which says when it arrived on the bus.
    (*m_channel)->CanSetDriverTimestamps(true);
  } catch (const std::exception& error) {
    m_channel.reset();
    reply(formatError(error.what()));
    return;
  }
  if (served->clock) {
    m_arrival.emplace(*served->clock);
  }
  m_mode = Mode::Bcm;
  m_netReader = std::thread([this] { readNet(); });
  std::fprintf(stderr, "velcan serve: %s opened %s\n", m_peer.c_str(), served->logName.c_str());
  reply(socketcand::kOk);
}

void ServeSession::sendFrame(const Frame& frame) {
  const CCMSG message = toMessage(frame);
  for (;;) {
    const TransmitResult result =
        transmit(**m_channel, TransmitPath::Send, std::span<const CCMSG>(&message, 1));
    if (result.status == CAN_SUCCESS && result.taken == 1) {
      ++m_counts.fromClient;
      m_txBytes += frame.payload().size();
      return;
    }
    // The net takes no more for now: the frame waits, and so does the client, whose further
    // messages stay in its socket until the net has taken this one.
    if ((result.status == CAN_TX_TIMEOUT || result.status == CAN_SUCCESS) && !m_stop) {
      continue;
    }
    ++m_counts.badMessages;
    reply(
        formatError(OperationFailure("sending on " + m_channel->label(),
                                     result.status == CAN_SUCCESS ? CAN_TX_TIMEOUT : result.status)
                        .what()));
    return;
  }
}

void ServeSession::readNet() {
  std::vector<ReadFrame> batch;
  while (!m_stop) {
    const int32_t status = m_channel->read(batch, kReadBatch);
    if (m_stop) {
      break;
    }
    if (status == CAN_RX_TIMEOUT) {
      continue;
    }
    if (status != CAN_SUCCESS) {
      queue(formatError(OperationFailure("reading on " + m_channel->label(), status).what()));
      break;
    }
    const uint64_t wallNow = wallClockMicros();
    const uint64_t steadyNow = steadyClockMicros();
    for (const ReadFrame& message : batch) {
      const Frame& frame = message.frame;
      if (frame.lost > 0) {
        m_frames.noteLost(frame.lost);
      }
      if (frame.fd) {
        // Counted where the client's line and the summary say so, never passed on in part.
        if (m_mode == Mode::Raw && m_notCarried++ == 0) {
          std::fprintf(stderr,
                       "velcan serve: CAN FD frames on %s are not carried to %s (socketcand's "
                       "protocol has classic frames only); its line counts them\n",
                       m_channel->label().c_str(), m_peer.c_str());
        }
        continue;
      }
      ++m_rxFrames;
      m_rxBytes += frame.payload().size();
      if (m_mode != Mode::Raw) {
        continue;  // only raw mode passes the net's frames on
      }
      const uint64_t stamp =
          m_arrival ? m_arrival->wallMicros(m_arrival->busMicros(message.stamp, steadyNow))
                    : wallNow;
      queue(socketcand::formatFrame(frame, stamp));  // counted once it goes out
    }
  }
}

bool ServeSession::queue(std::string_view message) {
  bool wasEmpty = false;
  const bool queued = m_frames.push(message, wasEmpty);
  if (queued && wasEmpty) {
    m_waker.wake();
  }
  return queued;
}

void ServeSession::sendStatistics() {
  // A client whose socket has not taken the last round yet has no room for the next: it is
  // dropped, so that one that never reads costs neither memory nor more than the round's own
  // wake-up.
  if (m_statisticsWaiting) {
    ++m_counts.droppedAnswers;
  } else {
    reply(socketcand::formatStatistics(m_rxBytes, m_rxFrames, m_txBytes, m_counts.fromClient));
    m_statisticsWaiting = true;
  }
  m_nextStatistics += std::chrono::milliseconds(m_statisticsMs);
  const auto now = std::chrono::steady_clock::now();
  if (m_nextStatistics < now) {
    m_nextStatistics = now;  // a late round is not made up in a burst
  }
}

}  // namespace velcan
