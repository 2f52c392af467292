#include "Artwork.h"

namespace artwork
{
juce::Image drawKnobFilmstrip (int frameSize)
{
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * filmstripFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);

    for (int frame = 0; frame < filmstripFrames; ++frame)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (frame * frameSize), (float) frameSize, (float) frameSize).reduced (frameSize * 0.04f);
        g.setColour (juce::Colour (0xff1a1d22));
        g.fillEllipse (area);
        g.setColour (juce::Colour (0xff7a531f));
        g.drawEllipse (area, frameSize * 0.02f);

        const float angle = juce::MathConstants<float>::pi * (1.2f + 1.6f * (float) frame / (float) (filmstripFrames - 1));
        juce::Path pointer;
        pointer.addRoundedRectangle (-frameSize * 0.015f, -area.getWidth() * 0.45f, frameSize * 0.03f, area.getWidth() * 0.2f, frameSize * 0.015f);
        g.setColour (juce::Colour (0xffffc857));
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (area.getCentreX(), area.getCentreY()));
    }

    return strip;
}

juce::Image drawLogo (int width, int height)
{
    juce::Image logo (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (logo);
    g.setColour (juce::Colour (0xffffc857));
    g.setFont (juce::Font ((float) height * 0.8f, juce::Font::bold));
    g.drawText ("KARVO", 0, 0, width, height, juce::Justification::centredLeft);
    return logo;
}

juce::Image drawIcon (int size)
{
    juce::Image icon (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (icon);
    g.setColour (juce::Colour (0xff111316));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) size, (float) size, size * 0.18f);
    g.setColour (juce::Colour (0xffffc857));
    g.setFont (juce::Font ((float) size * 0.6f, juce::Font::bold));
    g.drawText ("K", 0, 0, size, size, juce::Justification::centred);
    return icon;
}

bool writeAll (const juce::File& folder)
{
    if (! folder.createDirectory().wasOk())
        return false;

    const auto save = [&folder] (const juce::Image& image, const char* name)
    {
        juce::PNGImageFormat png;
        juce::MemoryOutputStream bytes;
        if (! png.writeImageToStream (image, bytes))
            return false;
        const auto file = folder.getChildFile (name);
        juce::MemoryBlock existing;
        // Leave an unchanged file untouched, so the embedding step does not run again.
        if (file.loadFileAsData (existing) && existing == bytes.getMemoryBlock())
            return true;
        return file.replaceWithData (bytes.getData(), bytes.getDataSize());
    };

    return save (drawKnobFilmstrip (300), "knob_large.png") && save (drawKnobFilmstrip (180), "knob_small.png")
           && save (drawLogo (1343, 248), "karvo-logo.png") && save (drawLogo (650, 120), "karvo-logo-120.png")
           && save (drawIcon (256), "icon.png");
}
} // namespace artwork
