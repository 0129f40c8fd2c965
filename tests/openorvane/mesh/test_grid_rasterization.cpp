/*
 * Checks the grid rasterisers for segments, triangles, tetrahedra and closed surfaces, and the
 * minimum and threshold queries over a tetrahedron's cells, against reference cell lists. The
 * reference is built from the helpers below: `box_faces` splits a box into triangles,
 * `segment_meets_box`, `triangle_meets_box` and `tetrahedron_meets_box` build on one another down
 * to the exact segment-triangle detection, and `brute_force` scans every grid cell with one of
 * them. `LatticePoints` supplies reproducible random vertices, and most tests compare whole lists
 * with EXPECT_EQ, so a rasteriser must give the same cells in the same order. The last test checks
 * the box overlap functions directly on hand-built contact cases.
 */
#include <openorvane/mesh/grid_rasterization.hpp>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/geometry/box_overlap.hpp>
#include <openorvane/geometry/intersection_detection.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <tests/support/surface_fixtures.hpp>

// The rasterisers are checked cell by cell against an independent exact
// formulation of the overlap: a closed element meets a closed box when one
// of its vertices lies in the box, when a box corner lies in it (solids
// only), or when its boundary meets the boundary of the other, decided with
// the exact segment-triangle and triangle-triangle detections. Coordinates
// on a coarse binary lattice make touching contacts frequent.

namespace
{
    using namespace orvane;
    using Grid = LightRegularGrid< 3 >;

    // Corner i takes the max coordinate on each axis whose bit is set (bit 0 for x, bit 1 for y,
    // bit 2 for z); for example i = 5 (binary 101) gives (max x, min y, max z). Each face quad
    // then becomes two triangles split along its diagonal from v[0] to v[2].
    std::array< Triangle< 3 >, 12 > box_faces( const BoundingBox< 3 >& box )
    {
        std::array< Point< 3 >, 8 > c;
        for( index_t i = 0; i < 8; i++ )
        {
            c[i] = Point< 3 >{ { ( i & 1 ) ? box.max().value( 0 ) : box.min().value( 0 ),
                ( i & 2 ) ? box.max().value( 1 ) : box.min().value( 1 ),
                ( i & 4 ) ? box.max().value( 2 ) : box.min().value( 2 ) } };
        }
        // Faces in order: z min, z max, y min, y max, x min, x max. Each quad lists its corners
        // around the face, so v[0] and v[2] are opposite corners and the two triangles cover the
        // face.
        const std::array< std::array< index_t, 4 >, 6 > quads{ { { 0, 1, 3, 2 },
            { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 },
            { 1, 3, 7, 5 } } };
        std::array< Triangle< 3 >, 12 > faces;
        for( index_t q = 0; q < 6; q++ )
        {
            const auto& v = quads[q];
            faces[2 * q] = Triangle< 3 >{ c[v[0]], c[v[1]], c[v[2]] };
            faces[2 * q + 1] = Triangle< 3 >{ c[v[0]], c[v[2]], c[v[3]] };
        }
        return faces;
    }

    // Every result but outside counts as meeting, so contact at a vertex, along an edge or in the
    // triangle's plane counts too.
    bool segment_meets_triangle( const Segment< 3 >& segment, const Triangle< 3 >& triangle )
    {
        return segment_triangle_intersection_detection( segment, triangle ).first
               != POSITION::outside;
    }

    // When neither endpoint is in the box, a segment that meets the box must reach its surface, so
    // the 12 face triangles decide the rest. A segment reduced to a point is settled by the
    // containment checks alone.
    bool segment_meets_box( const Segment< 3 >& segment, const BoundingBox< 3 >& box )
    {
        if( box.contains( segment.vertices()[0] ) || box.contains( segment.vertices()[1] ) )
        {
            return true;
        }
        for( const auto& face : box_faces( box ) )
        {
            if( segment_meets_triangle( segment, face ) )
            {
                return true;
            }
        }
        return false;
    }

    // The edge checks miss a triangle much larger than the box that slices through it without any
    // edge touching the box; the second loop catches that case by testing the box's sides against
    // the triangle. The sides from `box_faces` include the face diagonals, which lie on the box,
    // so they can only report real contacts.
    bool triangle_meets_box( const Triangle< 3 >& triangle, const BoundingBox< 3 >& box )
    {
        const auto& v = triangle.vertices();
        for( const local_index_t e : { 0, 1, 2 } )
        {
            if( segment_meets_box( Segment< 3 >{ v[e], v[( e + 1 ) % 3] }, box ) )
            {
                return true;
            }
        }
        // A box edge through the triangle's interior.
        for( const auto& face : box_faces( box ) )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                if( segment_meets_triangle(
                        Segment< 3 >{ face.vertices()[e], face.vertices()[( e + 1 ) % 3] },
                        triangle ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    // A flat tetrahedron contains nothing here. Otherwise, replacing vertex f by the point flips
    // the volume sign only when the point lies strictly beyond the face opposite f; a zero sign is
    // allowed, so points on faces, edges or vertices count as inside. A point equal to vertex f,
    // for instance, leaves that volume unchanged.
    bool point_in_tetrahedron( const Point< 3 >& point, const Tetrahedron& tetrahedron )
    {
        const auto volume = tetrahedron_volume_sign( tetrahedron );
        if( volume == SIDE::zero )
        {
            return false;
        }
        for( const local_index_t f : { 0, 1, 2, 3 } )
        {
            auto replaced = tetrahedron;
            replaced.set_point( f, point );
            if( tetrahedron_volume_sign( replaced ) == opposite_side( volume ) )
            {
                return false;
            }
        }
        return true;
    }

    // The face triangles of `box_faces` list the box corners several times, so the first loop
    // tests every one of the 8 corners and catches a box lying inside the tetrahedron. A
    // tetrahedron inside the box is caught by its face triangles, whose edges have their endpoints
    // in the box.
    bool tetrahedron_meets_box( const Tetrahedron& tetrahedron, const BoundingBox< 3 >& box )
    {
        const auto& v = tetrahedron.vertices();
        for( const auto& face : box_faces( box ) )
        {
            for( const auto& corner : face.vertices() )
            {
                if( point_in_tetrahedron( corner, tetrahedron ) )
                {
                    return true;
                }
            }
        }
        for( const auto& f : std::array< std::array< index_t, 3 >, 4 >{
                 { { 0, 1, 2 }, { 0, 1, 3 }, { 0, 2, 3 }, { 1, 2, 3 } } } )
        {
            if( triangle_meets_box( Triangle< 3 >{ v[f[0]], v[f[1]], v[f[2]] }, box ) )
            {
                return true;
            }
        }
        return false;
    }

    /// Every cell of the grid that `meets` accepts; cells whose boxes miss
    /// the element's box are skipped, since the element cannot meet them.
    template < typename Meets >
    RasterizedCells brute_force(
        const Grid& grid, const BoundingBox< 3 >& element_box, const Meets& meets )
    {
        // Cells are scanned in increasing linear index, so the reference list is in that order and
        // holds no repeats. The element's bounding box only prunes cells the element cannot reach.
        RasterizedCells cells;
        for( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            const auto cell = grid.cell_bounding_box( grid.cell_indices( c ) );
            if( cell.intersects( element_box ) && meets( cell ) )
            {
                cells.push_back( grid.cell_indices( c ) );
            }
        }
        return cells;
    }

    // 4 x 3 x 5 cells of sizes 0.5, 1 and 0.25 span [0, 2] x [0, 3] x [0, 1.25]. Every cell
    // boundary is a multiple of 1/8, so lattice points often fall exactly on faces, edges and
    // corners.
    Grid lattice_grid()
    {
        return Grid{ Point< 3 >{ { 0., 0., 0. } }, { 4, 3, 5 }, { 0.5, 1., 0.25 } };
    }

    /// Random points on a lattice of step 1/8 over a box a bit larger than
    /// the grid, so elements cross, touch and leave it.
    class LatticePoints
    {
    public:
        // A fixed seed gives the same points on each run, and each test uses its own seed.
        explicit LatticePoints( unsigned seed ) : random_( seed ) {}

        Point< 3 > operator()()
        {
            // x, y and z range over [-0.5, 2.5], [-0.5, 3.5] and [-0.5, 1.75], which is the
            // lattice grid's extent widened by 0.5 on each side.
            return Point< 3 >{ { step( -4, 20 ), step( -4, 28 ), step( -4, 14 ) } };
        }

    private:
        double step( int low, int high )
        {
            // An integer divided by 8 is exact in double precision, so the points lie exactly on
            // the lattice.
            return std::uniform_int_distribution< int >{ low, high }( random_ ) / 8.;
        }

        std::mt19937 random_;
    };

    TEST( GridRasterization, SegmentsMatchBruteForce )
    {
        const auto grid = lattice_grid();
        LatticePoints point{ 1 };
        for( int trial = 0; trial < 300; trial++ )
        {
            SCOPED_TRACE( trial );
            const auto a = point();
            // Every fourth segment is a point, every fourth lies along an axis.
            auto b = trial % 4 == 0 ? a : point();
            // b keeps a's x and y, so the segment runs parallel to the z axis, or is a single
            // point if the z values also match.
            if( trial % 4 == 1 )
            {
                b.set_value( 0, a.value( 0 ) );
                b.set_value( 1, a.value( 1 ) );
            }
            const Segment< 3 > segment{ a, b };
            EXPECT_EQ( rasterize_segment( grid, segment ),
                brute_force( grid, segment.bounding_box(), [&]( const BoundingBox< 3 >& box ) {
                    return segment_meets_box( segment, box );
                } ) );
        }
    }

    TEST( GridRasterization, TrianglesMatchBruteForce )
    {
        const auto grid = lattice_grid();
        LatticePoints point{ 2 };
        for( int trial = 0; trial < 300; trial++ )
        {
            SCOPED_TRACE( trial );
            const auto a = point();
            const auto b = point();
            // Every fifth triangle is flat (collinear), every fifth lies in
            // an axis plane.
            auto c = point();
            if( trial % 5 == 0 )
            {
                // c lies on the line through a and b, twice as far from a as b is, so the triangle
                // has zero area; if a equals b, all three vertices coincide.
                c = a + ( b - a ) * 2.;
            }
            if( trial % 5 == 1 )
            {
                // b and c are moved to a's z, so the triangle lies in the plane z = a.z. The
                // `continue` keeps the unflattened b from being used in the general case below.
                auto flat_b = b;
                flat_b.set_value( 2, a.value( 2 ) );
                c.set_value( 2, a.value( 2 ) );
                const Triangle< 3 > triangle{ a, flat_b, c };
                EXPECT_EQ( conservative_rasterize_triangle( grid, triangle ),
                    brute_force( grid, triangle.bounding_box(),
                        [&]( const BoundingBox< 3 >& box ) {
                        return triangle_meets_box( triangle, box );
                    } ) );
                continue;
            }
            const Triangle< 3 > triangle{ a, b, c };
            EXPECT_EQ( conservative_rasterize_triangle( grid, triangle ),
                brute_force( grid, triangle.bounding_box(),
                    [&]( const BoundingBox< 3 >& box ) {
                    return triangle_meets_box( triangle, box );
                } ) );
        }
    }

    TEST( GridRasterization, TetrahedraMatchBruteForce )
    {
        const auto grid = lattice_grid();
        LatticePoints point{ 3 };
        for( int trial = 0; trial < 200; trial++ )
        {
            SCOPED_TRACE( trial );
            const Tetrahedron tetrahedron{ point(), point(), point(), point() };
            // Flat tetrahedra are left out here; `point_in_tetrahedron` returns false for every
            // point of one.
            if( tetrahedron_volume_sign( tetrahedron ) == SIDE::zero )
            {
                continue;
            }
            EXPECT_EQ( rasterize_tetrahedron( grid, tetrahedron ),
                brute_force( grid, tetrahedron.bounding_box(),
                    [&]( const BoundingBox< 3 >& box ) {
                    return tetrahedron_meets_box( tetrahedron, box );
                } ) );
        }
    }

    /// The minimum and the threshold queries over a tetrahedron's cells
    /// must agree with the cells rasterize_tetrahedron lists, whatever the
    /// values: small integer values give ties, a fine grid gives boxes of
    /// many cells, flat tetrahedra and ones leaving the grid are included.
    TEST( GridRasterization, TetrahedronCellQueriesMatchTheListedCells )
    {
        const Grid coarse = lattice_grid();
        // 16 x 12 x 20 cells of sizes 0.125, 0.25 and 0.0625 cover the same extent as the coarse
        // grid, [0, 2] x [0, 3] x [0, 1.25], with four times as many cells along each axis.
        const Grid fine{ Point< 3 >{ { 0., 0., 0. } }, { 16, 12, 20 }, { 0.125, 0.25, 0.0625 } };
        // Cell values lie in [0, 40], so 100 is above all of them and is returned only when the
        // tetrahedron lists no cell.
        const double none = 100.;
        for( const auto* grid : { &coarse, &fine } )
        {
            // The seed is reset for each grid, so both grids draw the same sequence of values.
            std::mt19937 random{ 7 };
            std::vector< double > values( grid->nb_cells() );
            for( auto& value : values )
            {
                value = std::uniform_int_distribution< int >{ 0, 40 }( random );
            }
            const auto value_of = [&]( const Grid::CellIndices& cell ) {
                return values[grid->cell_index( cell )];
            };
            LatticePoints point{ 4 };
            for( int trial = 0; trial < 300; trial++ )
            {
                SCOPED_TRACE( trial );
                const auto a = point();
                const auto b = point();
                const auto c = point();
                // Every sixth tetrahedron is flat.
                const auto d = trial % 6 == 0 ? a + ( b - a ) * 0.5 + ( c - a ) * 0.25 : point();
                const Tetrahedron tetrahedron{ a, b, c, d };
                const auto listed = rasterize_tetrahedron( *grid, tetrahedron );
                // Starts at `none`, so an empty cell list expects `none` back.
                double expected{ none };
                for( const auto& cell : listed )
                {
                    expected = std::min( expected, value_of( cell ) );
                }
                EXPECT_EQ( minimum_over_tetrahedron_cells( *grid, tetrahedron, value_of, none ),
                    expected );
                // No value is below 0, so threshold 0 always expects false. Every value is below
                // 41, so threshold 41 expects true exactly when the list is non-empty. The middle
                // thresholds separate some cells from others.
                for( const double threshold : { 0., 3., 10., 25., 41. } )
                {
                    const auto below = [&]( const Grid::CellIndices& cell ) {
                        return value_of( cell ) < threshold;
                    };
                    EXPECT_EQ( tetrahedron_meets_cell( *grid, tetrahedron, below ),
                        std::any_of( listed.begin(), listed.end(), below ) )
                        << "threshold " << threshold;
                }
            }
        }
    }

    TEST( GridRasterization, TouchingAndNearMissCases )
    {
        // Eight unit cells over [0, 2]^3. The expected lists below match a cell index of i + 2 j +
        // 4 k.
        const Grid grid{ Point< 3 >{ { 0., 0., 0. } }, { 2, 2, 2 }, { 1., 1., 1. } };
        const auto cells_of = [&]( const RasterizedCells& cells ) {
            std::vector< index_t > indices;
            for( const auto& cell : cells )
            {
                indices.push_back( grid.cell_index( cell ) );
            }
            return indices;
        };
        // A segment through the central corner touches all eight cells.
        EXPECT_EQ( cells_of( rasterize_segment( grid,
                       Segment< 3 >{ Point< 3 >{ { 0.5, 0.5, 0.5 } },
                           Point< 3 >{ { 1.5, 1.5, 1.5 } } } ) ),
            ( std::vector< index_t >{ 0, 1, 2, 3, 4, 5, 6, 7 } ) );
        // A diagonal segment passing exactly through the edge between cells.
        EXPECT_EQ( cells_of( rasterize_segment( grid,
                       Segment< 3 >{ Point< 3 >{ { 0.5, 1.5, 0.5 } },
                           Point< 3 >{ { 1.5, 0.5, 0.5 } } } ) ),
            ( std::vector< index_t >{ 0, 1, 2, 3 } ) );
        // Shifted by a hair, it misses cell 0: its bounding box still meets
        // it, only the cross-axis test separates them.
        const auto hair = std::nextafter( 1.5, 2. );
        // Both ends now lie on the line x + y = 1.5 + hair, which passes just beyond the cell-0
        // edge at x = y = 1. The segment's bounding box still covers part of cell 0.
        EXPECT_EQ( cells_of( rasterize_segment( grid,
                       Segment< 3 >{ Point< 3 >{ { 0.5, hair, 0.5 } },
                           Point< 3 >{ { hair, 0.5, 0.5 } } } ) ),
            ( std::vector< index_t >{ 1, 2, 3 } ) );
        // A triangle lying on the face z = 1 touches the cells on both sides.
        EXPECT_EQ( cells_of( conservative_rasterize_triangle( grid,
                       Triangle< 3 >{ Point< 3 >{ { 0.2, 0.2, 1. } },
                           Point< 3 >{ { 0.8, 0.2, 1. } },
                           Point< 3 >{ { 0.2, 0.8, 1. } } } ) ),
            ( std::vector< index_t >{ 0, 4 } ) );
        // A triangle whose plane cuts the corner region of cell 0 but passes
        // beyond its corner (1, 1, 1) by a hair.
        const auto beyond = std::nextafter( 3., 4. );
        // The triangle lies in the plane x + y + z = beyond. Cell 0's farthest corner (1, 1, 1)
        // has coordinate sum 3, just below beyond, so the plane misses cell 0 and reaches the
        // other seven.
        EXPECT_EQ( cells_of( conservative_rasterize_triangle( grid,
                       Triangle< 3 >{ Point< 3 >{ { beyond, 0., 0. } },
                           Point< 3 >{ { 0., beyond, 0. } },
                           Point< 3 >{ { 0., 0., beyond } } } ) ),
            ( std::vector< index_t >{ 1, 2, 3, 4, 5, 6, 7 } ) );
        // With a coordinate sum of exactly 3, the plane touches corner (1, 1, 1), so cell 0 counts
        // as touched and all eight cells are listed.
        EXPECT_EQ( cells_of( conservative_rasterize_triangle( grid,
                       Triangle< 3 >{ Point< 3 >{ { 3., 0., 0. } },
                           Point< 3 >{ { 0., 3., 0. } },
                           Point< 3 >{ { 0., 0., 3. } } } ) ),
            ( std::vector< index_t >{ 0, 1, 2, 3, 4, 5, 6, 7 } ) );
    }

    TEST( GridRasterization, NeverListsCellsOutsideTheGrid )
    {
        // 27 unit cells over [0, 3]^3.
        const Grid grid{ Point< 3 >{ { 0., 0., 0. } }, { 3, 3, 3 }, { 1., 1., 1. } };
        const Point< 3 > far_a{ { -100., -100., -100. } };
        const Point< 3 > far_b{ { 100., 100., 100. } };
        const Point< 3 > far_c{ { 100., -100., 0. } };
        const Point< 3 > far_d{ { -100., 100., 50. } };
        // Each listed cell must have every index within its axis count. The lambda returns the
        // list size so callers can check the count too.
        const auto check = [&]( const RasterizedCells& cells ) {
            for( const auto& cell : cells )
            {
                for( const index_t d : { 0u, 1u, 2u } )
                {
                    EXPECT_LT( cell[d], grid.nb_cells_in_direction( d ) );
                }
            }
            return cells.size();
        };
        // Huge elements crossing the grid list the grid's cells they meet.
        EXPECT_GT( check( rasterize_segment( grid, Segment< 3 >{ far_a, far_b } ) ), 0u );
        EXPECT_GT( check( conservative_rasterize_triangle(
                       grid, Triangle< 3 >{ far_a, far_b, far_c } ) ),
            0u );
        EXPECT_GT( check( rasterize_tetrahedron(
                       grid, Tetrahedron{ far_a, far_b, far_c, far_d } ) ),
            0u );
        // The face opposite far_a lies on the plane x + y + z = 100, and the grid's largest
        // coordinate sum is 9, so the whole grid is inside and all 27 cells are listed.
        EXPECT_EQ( check( rasterize_tetrahedron( grid,
                       Tetrahedron{ far_a, Point< 3 >{ { 300., -100., -100. } },
                           Point< 3 >{ { -100., 300., -100. } },
                           Point< 3 >{ { -100., -100., 300. } } } ) ),
            27u );
        // Elements wholly outside list nothing.
        EXPECT_EQ( rasterize_segment( grid, Segment< 3 >{ far_a, far_c } ).size(), 0u );
        // Every vertex has x of at least 4, beyond the grid's x = 3.
        EXPECT_EQ( conservative_rasterize_triangle( grid,
                       Triangle< 3 >{ Point< 3 >{ { 4., 0., 0. } },
                           Point< 3 >{ { 5., 0., 0. } }, Point< 3 >{ { 4., 1., 0. } } } )
                       .size(),
            0u );
    }

    // The cube's 8 points and 12 triangles are appended after what the vectors already hold, with
    // indices offset by `first`. The returned surface is built from everything accumulated so far,
    // so the call for the last box gives a surface made of all the boxes.
    std::unique_ptr< TriangulatedSurface< 3 > > closed_cube(
        const Point< 3 >& min, const Point< 3 >& max, std::vector< Point< 3 > >& points,
        std::vector< std::array< index_t, 3 > >& triangles )
    {
        const auto first = static_cast< index_t >( points.size() );
        for( index_t i = 0; i < 8; i++ )
        {
            points.push_back( Point< 3 >{ { ( i & 1 ) ? max.value( 0 ) : min.value( 0 ),
                ( i & 2 ) ? max.value( 1 ) : min.value( 1 ),
                ( i & 4 ) ? max.value( 2 ) : min.value( 2 ) } } );
        }
        // Outward-facing, consistently oriented.
        const std::vector< std::array< index_t, 3 > > cube{ { 0, 2, 1 }, { 1, 2, 3 },
            { 4, 5, 6 }, { 5, 7, 6 }, { 0, 1, 4 }, { 1, 5, 4 }, { 2, 6, 3 },
            { 3, 6, 7 }, { 0, 4, 2 }, { 2, 4, 6 }, { 1, 3, 5 }, { 3, 7, 5 } };
        for( const auto& t : cube )
        {
            triangles.push_back( { first + t[0], first + t[1], first + t[2] } );
        }
        return test::create_triangulated_surface< 3 >( points, triangles );
    }

    TEST( GridRasterization, ClosedSurfacesListBoundaryAndInteriorCells )
    {
        // 512 cells of size 0.5 over [0, 4]^3. Cell centres sit at 0.25 + 0.5 k.
        const Grid grid{ Point< 3 >{ { 0., 0., 0. } }, { 8, 8, 8 }, { 0.5, 0.5, 0.5 } };
        struct Box
        {
            Point< 3 > min;
            Point< 3 > max;
        };
        // Faces through cell centres (0.25 + 0.5 k), so rays graze faces,
        // edges and vertices; and a surface of two separate cubes.
        const std::vector< std::vector< Box > > surfaces{
            { { Point< 3 >{ { 0.25, 0.25, 0.25 } }, Point< 3 >{ { 3.25, 2.75, 1.75 } } } },
            { { Point< 3 >{ { 0.3, 0.6, 0.1 } }, Point< 3 >{ { 2.9, 3.3, 3.7 } } } },
            { { Point< 3 >{ { 0.25, 0.25, 0.25 } }, Point< 3 >{ { 1.25, 1.25, 1.25 } } },
                { Point< 3 >{ { 2.25, 0.75, 0.25 } }, Point< 3 >{ { 3.75, 2.25, 3.25 } } } },
        };
        for( std::size_t s = 0; s < surfaces.size(); s++ )
        {
            SCOPED_TRACE( s );
            std::vector< Point< 3 > > points;
            std::vector< std::array< index_t, 3 > > triangles;
            std::unique_ptr< TriangulatedSurface< 3 > > surface;
            for( const auto& box : surfaces[s] )
            {
                // Only the surface from the last call is kept, since it already contains the
                // triangles of every earlier box.
                surface = closed_cube( box.min, box.max, points, triangles );
            }
            // The boundary cells are checked against brute force above; here
            // the interior is under test, so the cells the triangles meet
            // come from the exact overlap test itself.
            const auto expected = brute_force( grid, grid.grid_bounding_box(),
                [&]( const BoundingBox< 3 >& cell ) {
                // A cell is expected when its centre lies in one of the solid boxes (an interior
                // cell) or when a surface triangle overlaps it (a boundary cell).
                for( const auto& box : surfaces[s] )
                {
                    BoundingBox< 3 > solid;
                    solid.add_point( box.min );
                    solid.add_point( box.max );
                    if( solid.contains( cell.center() ) )
                    {
                        return true;
                    }
                }
                for( index_t t = 0; t < surface->nb_polygons(); t++ )
                {
                    // The library overlap test stands in for the exact reference here. Its contact
                    // cases are checked directly in the BoxOverlap test below.
                    if( triangle_box_overlap( surface->triangle( t ), cell ) )
                    {
                        return true;
                    }
                }
                return false;
            } );
            // The whole list is compared, so interior and boundary cells must come out together in
            // linear index order, with none repeated.
            EXPECT_EQ( rasterize_closed_surface( grid, *surface ), expected );
        }
    }

    TEST( BoxOverlap, FlatElementsOnFacesAndDegenerateOnes )
    {
        // The closed unit box [0, 1]^3.
        BoundingBox< 3 > box;
        box.add_point( Point< 3 >{ { 0., 0., 0. } } );
        box.add_point( Point< 3 >{ { 1., 1., 1. } } );
        const Point< 3 > a{ { 1., 1., 1. } };
        // A point segment on the corner, a flat tetrahedron on a face.
        EXPECT_TRUE( segment_box_overlap( Segment< 3 >{ a, a }, box ) );
        // All four vertices lie on the plane z = 1, the box's top face, and the flat tetrahedron
        // covers part of that face, so touching counts as overlap.
        EXPECT_TRUE( tetrahedron_box_overlap(
            Tetrahedron{ Point< 3 >{ { 0.5, 0.5, 1. } }, Point< 3 >{ { 2., 0.5, 1. } },
                Point< 3 >{ { 0.5, 2., 1. } }, Point< 3 >{ { 2., 2., 1. } } },
            box ) );
        // The same flat tetrahedron raised to z = 1.5 lies wholly above the box.
        EXPECT_FALSE( tetrahedron_box_overlap(
            Tetrahedron{ Point< 3 >{ { 0.5, 0.5, 1.5 } }, Point< 3 >{ { 2., 0.5, 1.5 } },
                Point< 3 >{ { 0.5, 2., 1.5 } }, Point< 3 >{ { 2., 2., 1.5 } } },
            box ) );
        // A box strictly inside a tetrahedron.
        EXPECT_TRUE( tetrahedron_box_overlap(
            Tetrahedron{ Point< 3 >{ { -10., -10., -10. } }, Point< 3 >{ { 30., -10., -10. } },
                Point< 3 >{ { -10., 30., -10. } }, Point< 3 >{ { -10., -10., 30. } } },
            box ) );
        // A triangle around the box's section without touching the box.
        EXPECT_FALSE( triangle_box_overlap(
            Triangle< 3 >{ Point< 3 >{ { 2., 0., 0.5 } }, Point< 3 >{ { 2., 1., 0.5 } },
                Point< 3 >{ { 3., 0.5, 0.5 } } },
            box ) );
    }
} // namespace
