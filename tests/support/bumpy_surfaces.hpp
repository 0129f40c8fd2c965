#pragma once

#include <cstdint>
#include <memory>

#include <openorvane/mesh/triangulated_surface.hpp>

namespace orvane
{
    namespace test
    {
        /// A small integer generator (splitmix64): the same seed gives the
        /// same sequence on every platform, without std distributions.
        class SeededRandom
        {
        public:
            explicit SeededRandom( std::uint64_t seed ) : state_( seed ) {}

            std::uint64_t next();

            /// Uniform in [0, 1), from the top 53 bits of next().
            double unit();

            /// Uniform in [low, high).
            double between( double low, double high );

            /// Uniform integer in [low, high].
            int integer( int low, int high );

        private:
            std::uint64_t state_;
        };

        /// A height field z(x, y) over a square grid, made of a few smooth
        /// random bumps.
        struct BumpySurface
        {
            std::unique_ptr< TriangulatedSurface< 3 > > mesh;
            /// The target edge length the bumps were scaled to.
            double edge_length;
        };

        /// The bumpy height field of the seed: an n x n grid of unit cells
        /// over [0, n] x [0, n], each cell cut into two triangles along a
        /// diagonal drawn at random, normals up. Between 3 and 8 Gaussian
        /// bumps, their centres anywhere on the square, their widths from
        /// 1.5 to n / 4 cells and their heights from -1.5 L to 1.5 L, where
        /// L (the answer's edge length, from 1.5 to 4 cells) is the size the
        /// surface is meant to be remeshed to.
        BumpySurface bumpy_height_field( std::uint64_t seed, index_t n = 30 );
    } // namespace test
} // namespace orvane
