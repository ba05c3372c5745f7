/*
 * Checks how the dispatcher turns a command name and a JSON argument text into one reply, using a
 * table of small bodies that echo what they read. The fixture hands that table to the harness, and
 * call() sends a text and blocks until the callback delivers the answer. A list of cases compares
 * replies with the exact wire text, covering values, refused arguments and command errors. Further
 * tests count log entries and hold one command open on a latch while another is answered.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "commands/dispatcher.h"
#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

// Bodies that read their arguments the way the real commands do, and echo what they read.
CommandTable argument_echo_table(std::latch& stop_may_finish)
{
    CommandTable table;
    table.add("pending_uploads", [](CommandContext&, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // An absent limit and a null one both read as no value and give 6, while a limit of 3
        // comes back as 3. A value of the wrong kind never reaches the default, since it is
        // refused first.
        return arguments.optional_u32("limit").value_or(6);
    });
    table.add("mark_upload_result", [](CommandContext&, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        nlohmann::ordered_json read;
        // The UUID is parsed and printed again, so upper-case input comes back in lower case.
        read["queueId"] = arguments.uuid("queueId").to_string();
        read["success"] = arguments.boolean("success");
        read["attempt"] = arguments.u32("attempt");
        read["error"] = arguments.optional_text("error").value_or("none-given");
        return read;
    });
    table.add("bump_discard_tombstone", [](CommandContext&, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        (void)arguments.uuid("meetingId");
        return arguments.u64("delaySeconds");
    });
    table.add("start_recording", [](CommandContext&, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // Both fields are joined as title/source, which lets one reply show that an absent title
        // falls back while an absent source refuses the whole request.
        return arguments.record("request", [](RecordFields const& fields) {
            return fields.optional_text("title").value_or("untitled") + "/" + fields.text("source");
        });
    });
    table.add("cache_meetings", [](CommandContext&, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // Only the count is returned, but the id of each element is read on the way, so one bad
        // element refuses the call instead of lowering the count.
        return arguments.records("meetings", [](RecordFields const& fields) { return fields.text("id"); }).size();
    });
    table.add("recording_snapshot", [](CommandContext&, Arguments const&) -> Result<nlohmann::ordered_json> { return "snapshot"; });
    table.add("pause_recording", [](CommandContext&, Arguments const&) -> Result<nlohmann::ordered_json> {
        return fail(AppError::not_recording());
    });
    table.add("stop_recording", [&stop_may_finish](CommandContext&, Arguments const&) -> Result<nlohmann::ordered_json> {
        // Blocks the thread that runs this body until the test counts the latch down. The latch is
        // captured by reference and must outlive the table and whatever runs it.
        stop_may_finish.wait();
        return "stopped";
    });
    // The command list_audio_devices gets no body here, which leads to the "not implemented"
    // reply; a name that is no command at all gets no reply.
    return table;
}

class DispatcherTest : public ::testing::Test {
protected:
    // Dispatches and waits for the one answer; none when the name is not a command.
    std::optional<nlohmann::ordered_json> call(std::string_view name, std::string_view payload)
    {
        // The callback refers to this local promise, which stays alive because future.get() waits
        // for the answer before returning. A second answer arriving earlier would make set_value
        // throw, as a promise can be filled only once.
        std::promise<nlohmann::ordered_json> answer;
        auto future = answer.get_future();
        if (!m_dispatcher.dispatch_invoke_text(name, payload, [&answer](nlohmann::ordered_json reply) { answer.set_value(std::move(reply)); }))
            return std::nullopt;
        return future.get();
    }

    // The latch comes before the harness because the harness's table refers to it; it is thus
    // built first and destroyed last. Its count of 1 means that a single count_down releases the
    // waiting command.
    std::latch m_stop_may_finish { 1 };
    test::CommandHarness m_harness { argument_echo_table(m_stop_may_finish) };
    Dispatcher& m_dispatcher { *m_harness.dispatcher };
};

struct CallCase {
    std::string_view why;
    std::string_view name;
    std::string_view payload;
    std::optional<std::string_view> reply; // none: the name is not a command
};

// The replies are compared as text, so the order of keys and the wording of messages are part of
// what is checked. Refused arguments carry a "message", while a command that ran and failed
// carries an "error" object with a code and a hint.
constexpr CallCase kCalls[] = {
    { "a letter in another case is another name", "Pending_uploads", "{}", std::nullopt },
    { "a trailing blank is part of the name", "pending_uploads ", "{}", std::nullopt },
    { "a missing letter is another name", "pending_upload", "{}", std::nullopt },
    { "an absent optional takes the default", "pending_uploads", "{}", R"({"ok":true,"value":6})" },
    { "null means not given", "pending_uploads", R"({"limit":null})", R"({"ok":true,"value":6})" },
    { "extra keys are ignored", "pending_uploads", R"({"limit":3,"foo":1})", R"({"ok":true,"value":3})" },
    { "a negative u32", "pending_uploads", R"({"limit":-1})",
        R"({"ok":false,"message":"invalid args `limit` for command `pending_uploads`: invalid value: integer `-1`, expected u32"})" },
    { "a text for a u32", "pending_uploads", R"({"limit":"6"})",
        R"({"ok":false,"message":"invalid args `limit` for command `pending_uploads`: invalid type: string \"6\", expected u32"})" },
    { "a fraction for a u32", "pending_uploads", R"({"limit":1.5})",
        R"({"ok":false,"message":"invalid args `limit` for command `pending_uploads`: invalid type: floating point `1.5`, expected u32"})" },
    { "above the u32 range", "pending_uploads", R"({"limit":4294967296})",
        R"({"ok":false,"message":"invalid args `limit` for command `pending_uploads`: invalid value: integer `4294967296`, expected u32"})" },
    { "an optional key may be absent", "mark_upload_result", R"({"queueId":"67E55044-10B1-426F-9247-BB680E5FE0C8","success":true,"attempt":0})",
        R"({"ok":true,"value":{"queueId":"67e55044-10b1-426f-9247-bb680e5fe0c8","success":true,"attempt":0,"error":"none-given"}})" },
    { "a missing required key", "mark_upload_result", R"({"queueId":"67e55044-10b1-426f-9247-bb680e5fe0c8","success":true})",
        R"({"ok":false,"message":"invalid args `attempt` for command `mark_upload_result`: command mark_upload_result missing required key attempt"})" },
    { "null for a required key is the wrong kind", "mark_upload_result", R"({"queueId":"67e55044-10b1-426f-9247-bb680e5fe0c8","success":null,"attempt":0})",
        R"({"ok":false,"message":"invalid args `success` for command `mark_upload_result`: invalid type: null, expected a boolean"})" },
    { "a malformed UUID", "mark_upload_result", R"({"queueId":"not-a-uuid","success":true,"attempt":0})",
        R"({"ok":false,"message":"invalid args `queueId` for command `mark_upload_result`: invalid UUID: \"not-a-uuid\""})" },
    { "the largest u64", "bump_discard_tombstone", R"({"meetingId":"67e55044-10b1-426f-9247-bb680e5fe0c8","delaySeconds":18446744073709551615})",
        R"({"ok":true,"value":18446744073709551615})" },
    { "a record", "start_recording", R"({"request":{"source":"manual","title":"שיחה"}})", R"({"ok":true,"value":"שיחה/manual"})" },
    { "a record with a missing field", "start_recording", R"({"request":{"title":"x"}})",
        R"({"ok":false,"message":"invalid args `request` for command `start_recording`: missing field `source`"})" },
    { "a record with a duplicate field", "start_recording", R"({"request":{"source":"a","source":"b"}})",
        R"({"ok":false,"message":"invalid args `request` for command `start_recording`: duplicate field `source`"})" },
    { "an array of records", "cache_meetings", R"({"meetings":[{"id":"a"},{"id":"b"}]})", R"({"ok":true,"value":2})" },
    { "an array element that is not a record", "cache_meetings", R"({"meetings":[{"id":"a"},7]})",
        R"({"ok":false,"message":"invalid args `meetings` for command `cache_meetings`: invalid type: integer `7`, expected a map"})" },
    { "a command that fails answers its payload", "pause_recording", "{}", R"({"ok":false,"error":{"code":"not_recording","hint":null}})" },
    { "a command without a body yet", "list_audio_devices", R"({"capture":true})", R"({"ok":false,"error":{"code":"internal","hint":"not implemented"}})" },
};

TEST_F(DispatcherTest, AnswersEveryCallOnceInTheWireForm)
{
    for (auto const& row : kCalls) {
        SCOPED_TRACE(row.why);
        auto const reply = call(row.name, row.payload);
        // This must stop the test on a mismatch, because the comparison below reads row.reply
        // whenever an answer came.
        ASSERT_EQ(reply.has_value(), row.reply.has_value());
        if (reply) {
            EXPECT_EQ(reply->dump(), *row.reply);
        }
    }
}

TEST_F(DispatcherTest, AFailingCommandIsLoggedOnceAndARefusalNotAtAll)
{
    auto const app_error_lines = [](std::string const& output) {
        std::size_t count = 0;
        // Counts occurrences of the word rather than lines: the search resumes one character after
        // each hit, so two on one line count as two.
        for (auto at = output.find("app_error"); at != std::string::npos; at = output.find("app_error", at + 1))
            ++count;
        return count;
    };
    ::testing::internal::CaptureStdout();
    (void)call("pause_recording", "{}");
    EXPECT_EQ(app_error_lines(::testing::internal::GetCapturedStdout()), 1u);

    ::testing::internal::CaptureStdout();
    (void)call("pending_uploads", R"({"limit":"x"})");
    // The argument is refused while it is being read, so the command produces no error of its own
    // and nothing is logged.
    EXPECT_EQ(app_error_lines(::testing::internal::GetCapturedStdout()), 0u);
}

TEST_F(DispatcherTest, SynchronousCommandsAreAnsweredWhileAnAsynchronousOneRuns)
{
    std::promise<nlohmann::ordered_json> stop_answer;
    auto stopped = stop_answer.get_future();
    // The body waits on the latch, so this call has to return before the body finishes; if it ran
    // on this thread, the test would hang here.
    ASSERT_TRUE(m_dispatcher.dispatch_invoke("stop_recording", nlohmann::json::object(),
        [&stop_answer](nlohmann::ordered_json reply) { stop_answer.set_value(std::move(reply)); }));

    EXPECT_EQ(call("recording_snapshot", "{}")->dump(), R"({"ok":true,"value":"snapshot"})");
    // A wait of zero only asks whether the answer is there. The timeout proves that the snapshot
    // above was answered while the stop command was still held.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Brings the latch from 1 to 0, letting the body return; without this the get() below would
    // wait forever.
    m_stop_may_finish.count_down();
    EXPECT_EQ(stopped.get().dump(), R"({"ok":true,"value":"stopped"})");
}

TEST(CommandTable, RefusesANameThatIsNoCommand)
{
    CommandTable table;
    // The name lacks the final "s" of pending_uploads. Adding it throws at once, so a misspelt
    // entry shows up when the table is built rather than when it is called.
    EXPECT_THROW(table.add("pending_upload", {}), std::logic_error);
}

}
}
