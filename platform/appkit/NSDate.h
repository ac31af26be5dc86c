#pragma once
// Foundation's NSDate, reduced to what the editor reads: the time from the installed clock.

namespace platform {

class NSDate {
  public:
    explicit NSDate(double secondsSinceReferenceDate) : seconds(secondsSinceReferenceDate) {}

    static NSDate date();
    static NSDate dateWithTimeIntervalSinceNow(double seconds);
    static double timeIntervalSinceReferenceDateNow();

    double timeIntervalSinceReferenceDate() const noexcept { return seconds; }

  private:
    double seconds;
};

} // namespace platform
