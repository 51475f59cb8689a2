#ifndef EDITSTART_H
#define EDITSTART_H

// The value a spin box showed when the user's edit of its field began: what a text the box cannot read brings
// back. The box reports when it shows its own text again (its value set, stepped, or taken at the end of an edit)
// and when the user changes the field. The field reports each change of the user's, however the text got in
// (typed, pasted, a middle click, an input method's commit), before the box reads the new text, so the value the
// box holds then is still the one shown; that is also so for a value a page set with the box's signals blocked,
// of which nothing else tells.
template <typename T> class EditStart
{
public:
    explicit EditStart(T shown) : start(shown) {}

    // The field shows the box's own text for `shown`.
    void ownText(T shown)
    {
        start = shown;
        editing = false;
    }
    // The user changed the field while the box held `shown`.
    void userChange(T shown)
    {
        if (!editing)
            start = shown;
        editing = true;
    }
    T value() const { return start; }

private:
    T start;
    bool editing = false; // the user has changed the field since the box last wrote its own text
};

#endif // EDITSTART_H
