/*
 * Checks the drawing code against the PNG files kept in the resources folder, and the knob
 * filmstrip's frames against each other. Both tests end in samePixels, which compares raw pixel
 * rows.
 */
#include "Artwork.h"

#include <gtest/gtest.h>

namespace
{
// A fresh drawing takes the same way through PNG as the stored file did. JUCE keeps ARGB
// premultiplied and PNG does not, so half-transparent pixels may be rounded on the way.
juce::Image throughPng (const juce::Image& image)
{
    juce::PNGImageFormat png;
    juce::MemoryOutputStream bytes;
    png.writeImageToStream (image, bytes);
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    // Rows are compared one at a time, over width * pixelStride bytes, because a row may be
    // followed by padding whose contents mean nothing.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

// The embedded images are what the artwork program draws: regenerate them with
// 'karvo-artwork resources' after changing the drawing.
TEST (Artwork, EmbeddedImagesMatchTheDrawing)
{
    const juce::File resources (KARVO_SOURCE_DIR "/resources");

    const std::vector<std::pair<const char*, juce::Image>> images {
        { "knob_small.png", artwork::drawKnobFilmstrip (180) },
        { "knob_large.png", artwork::drawKnobFilmstrip (300) },
        { "karvo-logo.png", artwork::drawLogo (1343, 248) },
        { "karvo-logo-120.png", artwork::drawLogo (650, 120) },
        { "icon.png", artwork::drawIcon (256) },
    };

    for (const auto& [name, drawn] : images)
    {
        SCOPED_TRACE (name);
        const auto stored = juce::ImageFileFormat::loadFrom (resources.getChildFile (name));
        ASSERT_TRUE (stored.isValid());
        EXPECT_EQ (stored.getFormat(), juce::Image::ARGB);
        EXPECT_TRUE (samePixels (stored, throughPng (drawn)));
    }
}

TEST (Artwork, FilmstripFramesTurnTheKnob)
{
    const auto strip = artwork::drawKnobFilmstrip (180);
    ASSERT_EQ (strip.getHeight(), 180 * artwork::filmstripFrames);

    // Consecutive frames differ (the pointer moves), the corners stay transparent.
    for (int frame : { 0, 1, 63, 64, 126 })
    {
        // Frame n is the square that starts at y = n * 180. The last pair is 126 and 127, so the
        // strip needs at least 128 frames.
        const auto a = strip.getClippedImage ({ 0, frame * 180, 180, 180 });
        const auto b = strip.getClippedImage ({ 0, (frame + 1) * 180, 180, 180 });
        EXPECT_FALSE (samePixels (a.createCopy(), b.createCopy())) << frame;
        EXPECT_EQ (a.getPixelAt (1, 1).getAlpha(), 0) << frame;
    }
}
