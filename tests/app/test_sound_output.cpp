// The program's choice of sound output as plain decisions: where a start plays with a
// saved choice, and what the "Sound output" menu offers.
#include <gtest/gtest.h>

#include "sound_output.h"

namespace {

using SoundOutput::Saved;

const outputs::Listing kPresent{outputs::Source::kSoundServer,
                                {{"builtin", "Built-in Audio Analog Stereo", true},
                                 {"usb_dac", "USB DAC", false},
                                 {"hdmi", "", false},
                                 {"rock_n_roll", "Rock & Roll\nsecond line", false}}};

TEST(SoundOutput, ASavedOutputPlaysWhenPresentAndTheDefaultWhenGone) {
    const struct {
        const char* saved;
        const char* device;
        bool missing;
    } kCases[] = {
        {"", "", false},
        {"usb_dac", "usb_dac", false},
        {"builtin", "builtin", false},
        {"usb_dac_unplugged", "", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.saved);
        const auto choice = SoundOutput::ChooseAtStart({c.saved, "USB DAC"}, kPresent);
        EXPECT_EQ(choice.device.toStdString(), c.device);
        EXPECT_EQ(choice.missing, c.missing);
    }
    // No outputs listed at all (no server, no ALSA): a saved one is missing too.
    EXPECT_TRUE(SoundOutput::ChooseAtStart({"usb_dac", ""}, {}).missing);
    EXPECT_EQ(SoundOutput::MissingText({"usb_dac", "USB DAC"}).toStdString(),
              "Sound output \u201CUSB DAC\u201D not found: playing to the default output");
    EXPECT_EQ(SoundOutput::MissingText({"usb_dac", ""}).toStdString(),
              "Sound output \u201Cusb_dac\u201D not found: playing to the default output");
}

TEST(SoundOutput, TheMenuOffersTheDefaultThenEachOutputWithTheCurrentOneChecked) {
    struct Shown {
        std::string name, text;
        bool checked;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [](const QString& current) {
        std::vector<Shown> out;
        for (const auto& e : SoundOutput::MenuEntries(kPresent, current))
            out.push_back({e.name.toStdString(), e.text.toStdString(), e.checked});
        return out;
    };
    const std::vector<Shown> onDefault = {
        {"", "Default output", true},
        {"builtin", "Built-in Audio Analog Stereo (default)", false},
        {"usb_dac", "USB DAC", false},
        {"hdmi", "hdmi", false},
        {"rock_n_roll", "Rock & Roll", false},
    };
    EXPECT_EQ(shown(""), onDefault);
    std::vector<Shown> onUsb = onDefault;
    onUsb[0].checked = false;
    onUsb[2].checked = true;
    EXPECT_EQ(shown("usb_dac"), onUsb);
    // A current output that is not listed checks nothing: none of them plays.
    std::vector<Shown> onGone = onDefault;
    onGone[0].checked = false;
    EXPECT_EQ(shown("gone"), onGone);
}

}  // namespace
